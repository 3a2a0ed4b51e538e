/*
 * Reads the back buffer, crops it to the bounds of the visible region and writes it as a PNG whose
 * alpha comes from that region. It needs a current GL context and must run after drawing and
 * before the swap.
 */
#include "app/screenshot.h"

#include "platform/window/window_geometry.h"

#include <GL/gl.h>
#include <algorithm>
#include <stb/stb_image_write.h>
#include <vector>

bool writeScreenshot(const std::string& path, int width, int height) {
    std::vector<unsigned char> pixels(static_cast<std::size_t>(width) * height * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    // The region's bounds; GL rows run bottom-up, a picture file's top-down.
    int left = width, top = height, right = 0, bottom = 0;
    for (const auto& span : visibleRegion()) {
        // left and top start at the far edge and right and bottom at 0, so a region without spans
        // leaves left >= right and the function returns false below.
        left = std::min(left, span.x);
        top = std::min(top, span.y);
        right = std::max(right, span.x + span.width);
        bottom = std::max(bottom, span.y + span.height);
    }
    right = std::min(right, width);
    bottom = std::min(bottom, height);
    if (left >= right || top >= bottom) return false;
    const int outWidth = right - left, outHeight = bottom - top;
    std::vector<unsigned char> out(static_cast<std::size_t>(outWidth) * outHeight * 4);
    for (int y = 0; y < outHeight; ++y) {
        for (int x = 0; x < outWidth; ++x) {
            // Flips the rows: in a buffer 700 high with top 0, output row 0 is read from GL row
            // 699.
            const unsigned char* source =
                &pixels[(static_cast<std::size_t>(height - 1 - (top + y)) * width + (left + x)) * 4];
            unsigned char* target = &out[(static_cast<std::size_t>(y) * outWidth + x) * 4];
            // Only the colour is copied; the buffer's own alpha is replaced by 255 inside the
            // region and 0 outside.
            std::copy_n(source, 3, target);
            target[3] = insideVisibleRegion(left + x, top + y) ? 255 : 0;
        }
    }
    return stbi_write_png(path.c_str(), outWidth, outHeight, 4, out.data(), outWidth * 4) != 0;
}

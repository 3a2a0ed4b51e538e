/*
 * Supplies the drawing primitives: signed distances, repeatable noise, mask and canvas operations,
 * and PNG reading and writing. Shape distances are negative inside and positive outside, in the
 * units of the coordinates passed in. Canvas pixels hold colour already multiplied by alpha;
 * compositing, fading and resizing depend on that, Canvas::straight undoes it for writePng, and
 * readPng restores it. Noise depends on nothing but coordinates and seed, so equal input gives
 * equal pixels.
 */
#include "tools/asset_generator/raster.h"

#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

Rgba Gradient::at(float t) const {
    if (stops.empty()) return {};
    if (t <= stops.front().first) return stops.front().second;
    for (std::size_t i = 1; i < stops.size(); ++i)
        if (t <= stops[i].first) {
            const auto& [t0, c0] = stops[i - 1];
            const auto& [t1, c1] = stops[i];
            return mix(c0, c1, t1 > t0 ? (t - t0) / (t1 - t0) : 1.0f);
        }
    return stops.back().second;
}

Rgba Canvas::straight(int x, int y) const {
    const Rgba& p = ref(x, y);
    if (p.a <= 0) return {};
    return {p.r / p.a, p.g / p.a, p.b / p.a, p.a};
}

float sdCircle(Vec2 p, Vec2 c, float r) { return length(p - c) - r; }

// dx and dy tell how far p lies beyond each pair of sides. For a box from (0, 0) to (10, 10), (13,
// 14) gives 3 and 4, so 5; (5, 8) gives -5 and -2, so -2.
float sdBox(Vec2 p, Vec2 min, Vec2 max) {
    const Vec2 c = (min + max) * 0.5f, half = (max - min) * 0.5f;
    const float dx = std::abs(p.x - c.x) - half.x, dy = std::abs(p.y - c.y) - half.y;
    const float outside = length({std::max(dx, 0.0f), std::max(dy, 0.0f)});
    return outside + std::min(std::max(dx, dy), 0.0f);
}

// Shrinks the box by radius and grows it back, which rounds the corners and keeps the outer size.
// radius must not exceed half the shorter side, or the inner box turns inside out.
float sdRoundBox(Vec2 p, Vec2 min, Vec2 max, float radius) {
    const Vec2 r{radius, radius};
    return sdBox(p, min + r, max - r) - radius;
}

// Never negative, so callers subtract half a stroke width. The 1e-9 avoids dividing by zero when a
// equals b; the result is then the distance to a.
float sdSegment(Vec2 p, Vec2 a, Vec2 b) {
    const Vec2 pa = p - a, ba = b - a;
    const float h = std::clamp(dot(pa, ba) / std::max(dot(ba, ba), 1e-9f), 0.0f, 1.0f);
    return length(pa - ba * h);
}

// Needs at least one point. Keeps the smallest squared distance to an edge and flips the sign at
// each edge that a ray from p crosses, so an odd count means inside and either winding works.
float sdPolygon(Vec2 p, const std::vector<Vec2>& v) {
    float d = dot(p - v[0], p - v[0]);
    float s = 1;
    for (std::size_t i = 0, j = v.size() - 1; i < v.size(); j = i, ++i) {
        const Vec2 e = v[j] - v[i], w = p - v[i];
        const Vec2 b = w - e * std::clamp(dot(w, e) / std::max(dot(e, e), 1e-9f), 0.0f, 1.0f);
        d = std::min(d, dot(b, b));
        const bool c1 = p.y >= v[i].y, c2 = p.y < v[j].y, c3 = e.x * w.y > e.y * w.x;
        if ((c1 && c2 && c3) || (!c1 && !c2 && !c3)) s = -s;
    }
    return s * std::sqrt(d);
}

// Outer and inner points alternate, starting at the top because of the - kPi / 2 with y pointing
// down. Five tips give 10 points, 36 degrees apart.
std::vector<Vec2> starPoints(Vec2 centre, float outer, float inner, int tips, float rotation) {
    std::vector<Vec2> pts;
    for (int i = 0; i < tips * 2; ++i) {
        const float r = (i % 2) ? inner : outer;
        const float a = rotation + float(i) * kPi / float(tips) - kPi / 2;
        pts.push_back({centre.x + r * std::cos(a), centre.y + r * std::sin(a)});
    }
    return pts;
}

static std::uint32_t mixBits(std::uint32_t h) {
    h ^= h >> 16;
    h *= 0x7feb352dU;
    h ^= h >> 15;
    h *= 0x846ca68bU;
    h ^= h >> 16;
    return h;
}

float hash01(int x, int y, std::uint32_t seed) {
    const std::uint32_t h = mixBits(std::uint32_t(x) * 0x9E3779B1U ^ mixBits(std::uint32_t(y) * 0x85EBCA77U ^ seed));
    // The 24 bits that remain fit a float exactly, so the result stays below 1 and can't round up
    // to it.
    return float(h >> 8) / float(1 << 24);
}

float valueNoise(float x, float y, std::uint32_t seed) {
    // floor, not a plain cast, keeps cells right for negative coordinates, where a cast would
    // round towards zero.
    const int ix = int(std::floor(x)), iy = int(std::floor(y));
    float fx = x - ix, fy = y - iy;
    fx = fx * fx * (3 - 2 * fx);
    fy = fy * fy * (3 - 2 * fy);
    const float a = hash01(ix, iy, seed), b = hash01(ix + 1, iy, seed);
    const float c = hash01(ix, iy + 1, seed), d = hash01(ix + 1, iy + 1, seed);
    return lerp(lerp(a, b, fx), lerp(c, d, fx), fy);
}

// Each octave has half the strength and about twice the detail of the one before. Dividing by the
// summed strengths, 0.875 for three octaves, keeps the result within 0 to 1. octaves must be at
// least 1.
float fbm(float x, float y, int octaves, std::uint32_t seed) {
    float sum = 0, amp = 0.5f, norm = 0;
    for (int i = 0; i < octaves; ++i) {
        sum += amp * valueNoise(x, y, seed + std::uint32_t(i) * 1013U);
        norm += amp;
        x = x * 2.03f + 17.1f;
        y = y * 2.03f + 5.7f;
        amp *= 0.5f;
    }
    return sum / norm;
}

void drawCanvas(Canvas& dst, const Canvas& src, int dx, int dy, float opacity) {
    for (int y = 0; y < src.h; ++y)
        for (int x = 0; x < src.w; ++x) {
            const int tx = dx + x, ty = dy + y;
            if (tx < 0 || ty < 0 || tx >= dst.w || ty >= dst.h) continue;
            const Rgba s = src.ref(x, y);
            Rgba& d = dst.ref(tx, ty);
            // Source over destination: the source colour already contains its alpha, so it is
            // scaled by opacity alone.
            const float a = s.a * opacity;
            d.r = s.r * opacity + d.r * (1 - a);
            d.g = s.g * opacity + d.g * (1 - a);
            d.b = s.b * opacity + d.b * (1 - a);
            d.a = a + d.a * (1 - a);
        }
}

void paintMask(Canvas& dst, const Mask& mask, int dx, int dy, Rgba colour) {
    paintMaskWith(dst, mask, dx, dy, [&](Vec2) { return colour; });
}

// Each pass averages rows from a into b, then columns from b back into a. The running sum adds the
// value entering the window and drops the one leaving it, so the cost per pixel doesn't grow with
// radius.
Mask blur(const Mask& m, int radius, int passes) {
    Mask a = m, b(m.w, m.h);
    const float n = float(2 * radius + 1);
    for (int pass = 0; pass < passes; ++pass) {
        for (int y = 0; y < m.h; ++y) {
            float sum = 0;
            for (int x = -radius; x <= radius; ++x) sum += a.at(x, y);
            for (int x = 0; x < m.w; ++x) {
                b.ref(x, y) = sum / n;
                sum += a.at(x + radius + 1, y) - a.at(x - radius, y);
            }
        }
        for (int x = 0; x < m.w; ++x) {
            float sum = 0;
            for (int y = -radius; y <= radius; ++y) sum += b.at(x, y);
            for (int y = 0; y < m.h; ++y) {
                a.ref(x, y) = sum / n;
                sum += b.at(x, y + radius + 1) - b.at(x, y - radius);
            }
        }
    }
    return a;
}

Mask pad(const Mask& m, int border) {
    Mask out(m.w + 2 * border, m.h + 2 * border);
    for (int y = 0; y < m.h; ++y)
        for (int x = 0; x < m.w; ++x) out.ref(x + border, y + border) = m.at(x, y);
    return out;
}

void desaturate(Canvas& c, float amount) {
    c.each([&](int, int, Rgba& p) {
        const float l = luminance(p);
        p.r = lerp(p.r, l, amount);
        p.g = lerp(p.g, l, amount);
        p.b = lerp(p.b, l, amount);
    });
}

void multiply(Canvas& c, float k) {
    c.each([&](int, int, Rgba& p) {
        p.r *= k;
        p.g *= k;
        p.b *= k;
    });
}

void fadeAlpha(Canvas& c, float k) {
    c.each([&](int, int, Rgba& p) {
        p.r *= k;
        p.g *= k;
        p.b *= k;
        p.a *= k;
    });
}

void addGrain(Canvas& c, float amount, std::uint32_t seed, Box box) {
    box = c.clip(box);
    for (int y = box.y0; y < box.y1; ++y)
        for (int x = box.x0; x < box.x1; ++x) {
            Rgba& p = c.ref(x, y);
            // The same offset goes to all three channels, which changes brightness rather than
            // hue; an amount of 0.025 gives at most 0.0125 either way.
            const float n = (hash01(x, y, seed) - 0.5f) * amount * p.a;
            p.r = std::max(0.0f, p.r + n);
            p.g = std::max(0.0f, p.g + n);
            p.b = std::max(0.0f, p.b + n);
        }
}

Canvas downsample(const Canvas& big, int factor) { return resize(big, big.w / factor, big.h / factor); }

Canvas resize(const Canvas& src, int width, int height) {
    Canvas out(width, height);
    const float sx = float(src.w) / float(width), sy = float(src.h) / float(height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Area average over the source rectangle this pixel covers.
            const float fx0 = x * sx, fx1 = (x + 1) * sx, fy0 = y * sy, fy1 = (y + 1) * sy;
            Rgba sum{};
            float total = 0;
            for (int yy = int(fy0); yy < int(std::ceil(fy1)) && yy < src.h; ++yy) {
                // Weights are the overlap with each source pixel. Going from 10 to 4 pixels,
                // output 1 covers 2.5 to 5: half of pixel 2 and all of 3 and 4.
                const float wy = std::min(fy1, float(yy + 1)) - std::max(fy0, float(yy));
                for (int xx = int(fx0); xx < int(std::ceil(fx1)) && xx < src.w; ++xx) {
                    const float wx = std::min(fx1, float(xx + 1)) - std::max(fx0, float(xx));
                    const float wgt = wx * wy;
                    const Rgba& p = src.ref(xx, yy);
                    sum.r += p.r * wgt;
                    sum.g += p.g * wgt;
                    sum.b += p.b * wgt;
                    sum.a += p.a * wgt;
                    total += wgt;
                }
            }
            if (total > 0) out.ref(x, y) = {sum.r / total, sum.g / total, sum.b / total, sum.a / total};
        }
    return out;
}

bool writePng(const std::string& path, const Canvas& c, int channels) {
    std::vector<unsigned char> bytes(std::size_t(c.w) * std::size_t(c.h) * std::size_t(channels));
    for (int y = 0; y < c.h; ++y)
        for (int x = 0; x < c.w; ++x) {
            Rgba p = c.straight(x, y);
            if (channels == 3) p = c.ref(x, y);  // flattened onto black
            // A little ordered noise below one step keeps long gradients from banding.
            const float dither = hash01(x, y, 0xD17E5u) - 0.5f;
            const float v[4] = {p.r, p.g, p.b, p.a};
            unsigned char* out = &bytes[(std::size_t(y) * c.w + x) * std::size_t(channels)];
            for (int i = 0; i < channels; ++i) {
                // Alpha gets no dither, so fully opaque and fully transparent pixels stay exact.
                const float d = i < 3 ? dither : 0.0f;
                out[i] = static_cast<unsigned char>(std::clamp(std::lround(v[i] * 255.0f + d), 0L, 255L));
            }
            // Dither can leave stray colour in empty pixels; clearing it makes them all identical.
            if (channels == 4 && out[3] == 0) out[0] = out[1] = out[2] = 0;
        }
    stbi_write_png_compression_level = 9;
    return stbi_write_png(path.c_str(), c.w, c.h, channels, bytes.data(), c.w * channels) != 0;
}

Canvas readPng(const std::string& path) {
    int w = 0, h = 0, n = 0;
    // Asks for four channels whatever the file holds, so the index arithmetic below fits. A failed
    // load returns a default Canvas instead of throwing.
    unsigned char* data = stbi_load(path.c_str(), &w, &h, &n, 4);
    if (!data) return {};
    Canvas c(w, h);
    for (int i = 0; i < w * h; ++i) {
        const float a = data[i * 4 + 3] / 255.0f;
        c.px[std::size_t(i)] = {data[i * 4] / 255.0f * a, data[i * 4 + 1] / 255.0f * a, data[i * 4 + 2] / 255.0f * a, a};
    }
    stbi_image_free(data);
    return c;
}

/*
 * Flattens a frame's ImGui draw data into bytes and compares them with the frame last kept. keep()
 * belongs after a differs() call for the frame that was shown, because it takes over the bytes
 * that call gathered.
 */
#include "app/drawn_frame.h"

#include <imgui.h>

#include <cstring>

namespace {

template <class T>
void append(std::vector<unsigned char>& out, const T* data, std::size_t count) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    out.insert(out.end(), bytes, bytes + count * sizeof(T));
}

}  // namespace

bool DrawnFrame::differs(const ImDrawData& drawData) {
    next_.clear();
    append(next_, &drawData.DisplayPos, 1);
    append(next_, &drawData.DisplaySize, 1);
    append(next_, &drawData.FramebufferScale, 1);
    for (int l = 0; l < drawData.CmdListsCount; ++l) {
        const ImDrawList& list = *drawData.CmdLists[l];
        const int sizes[3] = {list.CmdBuffer.Size, list.VtxBuffer.Size, list.IdxBuffer.Size};
        append(next_, sizes, 3);
        for (const ImDrawCmd& cmd : list.CmdBuffer) {
            // Fields are added one by one, so padding inside ImDrawCmd cannot make equal frames
            // differ.
            append(next_, &cmd.ClipRect, 1);
            append(next_, &cmd.TextureId, 1);
            append(next_, &cmd.VtxOffset, 1);
            append(next_, &cmd.IdxOffset, 1);
            append(next_, &cmd.ElemCount, 1);
            append(next_, &cmd.UserCallback, 1);
            append(next_, &cmd.UserCallbackData, 1);
        }
        append(next_, list.VtxBuffer.Data, static_cast<std::size_t>(list.VtxBuffer.Size));
        append(next_, list.IdxBuffer.Data, static_cast<std::size_t>(list.IdxBuffer.Size));
    }
    // The sizes are compared first, which keeps memcmp within both buffers.
    return next_.size() != shown_.size() || std::memcmp(next_.data(), shown_.data(), next_.size()) != 0;
}

// Swapping lets both buffers keep their memory for later frames.
void DrawnFrame::keep() { shown_.swap(next_); }

#pragma once

#include "core/shared_value.h"

#include <cstring>
#include <string>

// The char buffer an ImGui text field edits, kept in step with a shared
// text that other threads read and may replace (the sign-in empties it).
template <int Size>
class SharedTextBuffer {
public:
    // Takes over a value another thread set since the last frame; returns
    // the buffer for the field.
    char* sync(const SharedText& text) {
        std::string current = text.get();
        if (current != published_) {
            std::strncpy(data_, current.c_str(), Size - 1);
            data_[Size - 1] = '\0';
            published_ = data_;
        }
        return data_;
    }
    // After the field changed the buffer.
    void publish(SharedText& text) {
        published_ = data_;
        text.set(published_);
    }
    static constexpr int size() { return Size; }

private:
    char data_[Size] = {};
    std::string published_;
};

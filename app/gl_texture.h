#pragma once

#include <cstddef>
#include <imgui.h>

// An OpenGL texture from PNG bytes, at the size the image declares; nullptr
// when the bytes do not decode.
ImTextureID createTextureFromPng(const unsigned char* png, std::size_t size, int& width, int& height);
void destroyTexture(ImTextureID texture);

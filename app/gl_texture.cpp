/*
 * Decodes PNG bytes in memory into an OpenGL texture and deletes such textures again, with the
 * texture's number carried inside the ImTextureID pointer.
 */
#include "app/gl_texture.h"

#include <GL/gl.h>
#include <cstdint>
#include <stb/stb_image.h>

ImTextureID createTextureFromPng(const unsigned char* png, std::size_t size, int& width, int& height) {
    int channels = 0;
    // The last argument asks for four channels whatever the file holds, which matches the GL_RGBA
    // upload below.
    unsigned char* pixels = stbi_load_from_memory(png, static_cast<int>(size), &width, &height, &channels, 4);
    if (!pixels) return nullptr;
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    stbi_image_free(pixels);
    // The number itself becomes the pointer value; it must never be dereferenced. destroyTexture
    // turns it back, and null becomes 0 and is skipped.
    return reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(texture));
}

void destroyTexture(ImTextureID texture) {
    GLuint name = static_cast<GLuint>(reinterpret_cast<std::uintptr_t>(texture));
    if (name) glDeleteTextures(1, &name);
}

#pragma once

#include <string>
#include <string_view>
#include <sys/types.h>

// Writes contents to path so that a crash at any moment leaves either the old
// file or the new one, never a mix: a temporary file beside it, flushed to
// disk, then renamed over it, and the rename flushed with its folder. Missing
// folders are created. False on failure, in which case the old file is
// untouched.
bool writeFileAtomically(const std::string& path, std::string_view contents, mode_t mode = 0644);

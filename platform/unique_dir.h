#pragma once

#include <dirent.h>
#include <memory>

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

// An open folder being read, closed when it goes out of scope.
using UniqueDir = std::unique_ptr<DIR, DirCloser>;

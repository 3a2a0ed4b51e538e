/*
 * Replaces a file by writing a temporary one in the same folder, which keeps the rename within one
 * file system.
 */
#include "platform/atomic_file.h"

#include "platform/file_operations.h"
#include "platform/unique_fd.h"

#include <cerrno>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

bool writeFileAtomically(const std::string& path, std::string_view contents, mode_t mode) {
    if (!createDirectories(path)) return false;
    std::string temp = path + ".XXXXXX";
    UniqueFd fd(::mkstemp(temp.data()));
    if (!fd) return false;
    // mkstemp creates the file as 0600, so the mode is set explicitly; fsync comes before the
    // rename so that the new name never precedes its data.
    bool ok = ::fchmod(fd.get(), mode) == 0 && writeAll(fd.get(), contents) && ::fsync(fd.get()) == 0;
    ok = fd.close() && ok;
    if (ok && ::rename(temp.c_str(), path.c_str()) == 0) {
        syncFolderOf(path);  // the rename itself must survive a power cut
        return true;
    }
    ::unlink(temp.c_str());
    return false;
}

/*
 * Puts files into a directory tree by staging each under a temporary name and renaming it to its
 * final one. The constructor takes an exclusive lock and empties the staging folder, so both are
 * settled before the first stage(). From there a StagedFile owns its path on disk: its destructor
 * unlinks that path unless commit() has renamed the file and cleared it. writeFile() runs the
 * whole sequence for contents held in memory, while other callers stage, write and commit
 * themselves, and use syncAll() for flushing, as commit() flushes nothing.
 */
#include "tools/publisher/tree_writer.h"

#include "platform/unique_dir.h"
#include "tools/publisher/publish_error.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

namespace publisher {

namespace {

// Reads errno, so it has to follow the failed call directly, before another call can change the
// value.
[[noreturn]] void fail(const std::string& what) { throw PublishError(what + ": " + std::strerror(errno)); }

// EEXIST passes even when the path is a file or a link; makeRealFolder() tells those apart.
void makeFolder(const std::string& path) {
    if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) fail("cannot create the folder '" + path + "'");
}

// A folder inside the tree: made when missing, and never a link, which a
// writer of the tree could plant to send the publisher's writes elsewhere.
void makeRealFolder(const std::string& path) {
    makeFolder(path);
    struct stat info {};
    // lstat, because stat would follow a link and report its target, and the S_ISLNK test could
    // then never match.
    if (::lstat(path.c_str(), &info) != 0) fail("cannot read the folder '" + path + "'");
    if (S_ISLNK(info.st_mode))
        throw PublishError("'" + path + "' in the tree is a symbolic link; nothing is written through it. Remove it");
    if (!S_ISDIR(info.st_mode)) throw PublishError("'" + path + "' in the tree is no folder. Remove it");
}

}  // namespace

StagedFile::~StagedFile() {
    if (!path_.empty()) ::unlink(path_.c_str());
}

StagedFile::StagedFile(StagedFile&& other) noexcept : fd_(std::move(other.fd_)), path_(std::move(other.path_)) {
    // A moved-from string need not be empty; a path left here would make the other object's
    // destructor unlink a file it no longer owns.
    other.path_.clear();
}

StagedFile& StagedFile::operator=(StagedFile&& other) noexcept {
    if (this != &other) {
        // The file held so far is dropped uncommitted, so it is unlinked before its path is
        // overwritten.
        if (!path_.empty()) ::unlink(path_.c_str());
        fd_ = std::move(other.fd_);
        path_ = std::move(other.path_);
        other.path_.clear();
    }
    return *this;
}

void StagedFile::close(const std::string& name) {
    // path_ stays set, so a closed file is still removed if it is never committed.
    if (!fd_.close()) fail("cannot write '" + name + "'");
}

TreeWriter::TreeWriter(std::string root) : root_(std::move(root)) {
    while (root_.size() > 1 && root_.back() == '/') root_.pop_back();
    makeFolder(root_);
    const std::string own = root_ + "/" + kOwnFolder;
    makeRealFolder(own);
    // The lock is the flock on this descriptor, not the file's existence, so a lock file left by a
    // crashed run blocks nobody.
    lock_ = UniqueFd(::open((own + "/lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644));
    if (!lock_) fail("cannot open '" + own + "/lock'");
    if (::flock(lock_.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK)
            throw PublishError("another halvory-publish is writing into '" + root_ + "'; wait for it to end");
        fail("cannot lock '" + own + "/lock'");
    }
    staging_ = own + "/staging";
    // Only after the lock is held: the cleanup below would otherwise delete files another writer
    // is still staging.
    makeRealFolder(staging_);
    // What an interrupted run left behind was never part of the tree.
    if (UniqueDir dir{::opendir(staging_.c_str())}) {
        // Names are collected first, so that the folder does not change while readdir walks it.
        std::vector<std::string> leftovers;
        while (dirent* entry = ::readdir(dir.get()))
            if (entry->d_name[0] != '.') leftovers.push_back(staging_ + "/" + entry->d_name);
        for (const auto& path : leftovers) ::unlink(path.c_str());
    }
}

TreeWriter::~TreeWriter() = default;

StagedFile TreeWriter::stage() {
    // The atomic increment gives each thread its own number: process 4711 makes "4711-1", then
    // "4711-2".
    std::string path = staging_ + "/" + std::to_string(::getpid()) + "-" + std::to_string(++counter_);
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    if (!fd) fail("cannot create '" + path + "'");
    return StagedFile(std::move(fd), std::move(path));
}

void TreeWriter::makeFoldersFor(const std::string& name) {
    // For "a/b/c.txt" this makes "a", then "a/b"; the part after the last slash is the file and is
    // left alone.
    for (auto slash = name.find('/'); slash != std::string::npos; slash = name.find('/', slash + 1))
        makeRealFolder(root_ + "/" + name.substr(0, slash));
}

void TreeWriter::checkWay(const std::string& name) const {
    for (auto slash = name.find('/'); slash != std::string::npos; slash = name.find('/', slash + 1)) {
        const std::string folder = root_ + "/" + name.substr(0, slash);
        struct stat info {};
        if (::lstat(folder.c_str(), &info) != 0) {
            // Below a missing folder nothing can exist, so the rest of the way needs no check.
            if (errno == ENOENT) return;
            fail("cannot read the folder '" + folder + "'");
        }
        if (S_ISLNK(info.st_mode))
            throw PublishError("'" + folder +
                               "' in the tree is a symbolic link; nothing is written through it. Remove it");
        if (!S_ISDIR(info.st_mode)) throw PublishError("'" + folder + "' in the tree is no folder. Remove it");
    }
}

void TreeWriter::commit(StagedFile& file, const std::string& name) {
    file.close(name);
    makeFoldersFor(name);
    const std::string target = root_ + "/" + name;
    if (std::rename(file.path_.c_str(), target.c_str()) != 0) fail("cannot put '" + name + "' in place");
    // The file now belongs to the tree. Clearing comes before the callback, so the file counts as
    // committed even if that throws.
    file.path_.clear();
    if (onCommit) onCommit(name);
}

void TreeWriter::writeFile(const std::string& name, std::string_view contents) {
    StagedFile file = stage();
    const char* data = contents.data();
    std::size_t size = contents.size();
    while (size > 0) {
        ssize_t n = ::write(file.fd(), data, size);
        if (n < 0 && errno == EINTR) continue;
        // A write of 0 bytes counts as failure, or the loop might never end.
        if (n <= 0) fail("cannot write '" + name + "'");
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    // Web servers derive validators (ETag, Last-Modified) from the time in
    // whole seconds and the size: new contents of the same size within the
    // second would pass for the old ones, so the time always moves on.
    struct stat before {};
    if (::stat((root_ + "/" + name).c_str(), &before) == 0) {
        timespec times[2] = {{0, UTIME_NOW}, {0, UTIME_NOW}};
        timespec now{};
        ::clock_gettime(CLOCK_REALTIME, &now);
        // With the old file at second 1000 and the clock still at 1000, the new one gets 1001;
        // another write in that second gets 1002.
        if (now.tv_sec <= before.st_mtim.tv_sec) times[1] = {before.st_mtim.tv_sec + 1, 0};
        ::futimens(file.fd(), times);
    }
    // Comes after the time is set and before the rename, so both contents and time are on disk
    // when the name changes over.
    if (::fsync(file.fd()) != 0) fail("cannot write '" + name + "'");
    commit(file, name);
}

void TreeWriter::remove(const std::string& name) {
    for (auto slash = name.find('/'); slash != std::string::npos; slash = name.find('/', slash + 1)) {
        const std::string folder = root_ + "/" + name.substr(0, slash);
        struct stat info {};
        if (::lstat(folder.c_str(), &info) != 0) return;  // nothing there to remove
        if (!S_ISDIR(info.st_mode))
            throw PublishError("'" + folder + "' in the tree is a symbolic link or no folder; nothing is removed " +
                               "through it. Remove it");
    }
    // unlink takes away a link itself, not its target, and a file already gone counts as removed.
    // Emptied parent folders stay.
    if (::unlink((root_ + "/" + name).c_str()) != 0 && errno != ENOENT) fail("cannot remove '" + name + "'");
}

void TreeWriter::syncAll() {
    // syncfs needs any descriptor on the file system; the lock file's is open for the writer's
    // whole life.
    if (::syncfs(lock_.get()) != 0) fail("cannot flush '" + root_ + "' to disk");
}

}  // namespace publisher

#pragma once

#include "platform/unique_fd.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <sys/types.h>

// The shared file operations. Paths are UTF-8 with "/" as the separator.

// open(2) that never follows a symbolic link in the last name (ELOOP
// instead) and never leaks into a started process.
UniqueFd openNoFollow(const std::string& path, int flags, mode_t mode = 0644);

// Writes all of data, going on after short writes and interruptions.
bool writeAll(int fd, std::string_view data);

// A scratch file of the launcher's, made anew: whatever stands under its
// name, a symbolic link too, is removed first, never written through.
UniqueFd createFresh(const std::string& path, mode_t mode = 0644);

// Makes the names in path's folder durable (a file created, renamed or
// linked there survives a power cut only once its folder is synced).
bool syncFolderOf(const std::string& path);

// Writes every file of the file system that holds fd to disk: one call in
// place of one sync per file when many small files were written.
bool syncFileSystemOf(int fd);

// True when the path exists and is not a folder.
bool fileExists(const std::string& path);

// Last-write time as a FILETIME count (100 ns units since 1601-01-01 UTC);
// 0 when the file cannot be opened for reading.
std::uint64_t lastWriteTime(const std::string& path);

// The path up to and including its last "/"; empty when it has none.
std::string parentFolder(const std::string& path);

// Creates every missing folder of each prefix of path that ends in "/"; the
// text after the last "/" is not created. True on success.
bool createDirectories(const std::string& path);

// Adds the owner's execute bit (the game's programs arrive in zips and
// downloads, which carry no such bit). False when the file cannot be changed.
bool makeExecutable(const std::string& path);

// rwxr-xr-x: a program anyone may start and only its owner may change.
bool makeProgram(const std::string& path);

// Seconds and nanoseconds since 1970 as a FILETIME count.
std::uint64_t fileTimeFromUnix(std::int64_t seconds, std::int64_t nanoseconds);

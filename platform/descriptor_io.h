#pragma once

#include "platform/unique_fd.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

// Opening and using file descriptors without naming the system's flags.
// Each open never follows a symbolic link in the last name (it fails with
// ELOOP) and never leaks into a started process; errno says why one failed.

UniqueFd openForReading(const std::string& path);
// Created when missing, never truncated: what is there stays.
UniqueFd openForWriting(const std::string& path);
// Created when missing, emptied when not: for a file written whole at once.
UniqueFd openForWritingAnew(const std::string& path);
// Created when missing; every write goes to the end.
UniqueFd openForAppending(const std::string& path);

// Sets the file's size and reserves its blocks, so that a full disk shows
// now rather than halfway through a download. Where the file system cannot
// reserve, the size alone is set. False with errno on failure.
bool presize(int fd, std::uint64_t size);

// Bytes a normal user may still write on the file system that holds path;
// nothing when it cannot be told.
std::optional<std::uint64_t> freeSpaceAt(const std::string& path);

// Up to buffer's size bytes; 0 at the end of the file, nothing on failure.
std::optional<std::size_t> readSome(int fd, std::span<char> buffer);
// The whole file will be read from start to end.
void adviseSequentialReading(int fd);
// All of data at offset, going on after short writes and interruptions.
bool writeAllAt(int fd, const char* data, std::size_t size, std::uint64_t offset);
// All of size bytes at offset; false at the end of the file or on failure.
bool readAllAt(int fd, char* data, std::size_t size, std::uint64_t offset);
// Copies length bytes from one open file to another, in the kernel where it
// can (sharing the blocks where the file system does); false on failure or
// when the source ends first.
bool copyBetween(int from, std::uint64_t fromOffset, int to, std::uint64_t toOffset, std::uint64_t length);
// A second descriptor of the same open file.
UniqueFd duplicateDescriptor(int fd);
// The file's data (not its times) is on disk.
bool syncData(int fd);
// Starts writing the file's data to disk without waiting for it, so that a
// later sync finds little left to write.
void startWriteback(int fd);
// Removes the name; false with errno when it could not.
bool removeName(const std::string& path);

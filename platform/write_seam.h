#pragma once

#include <cstddef>
#include <sys/types.h>

// Every write of file data by writeAll and writeAllAt goes through here, so
// that a test can make writes land short or fail (a full disk) on cue. The
// system's call is used unless a test put another in.
using PositionedWriteCall = ssize_t (*)(int fd, const void* data, std::size_t size, off_t offset);

// offset < 0: at the file's position (write), else at offset (pwrite).
ssize_t writeFileData(int fd, const void* data, std::size_t size, off_t offset);

// For tests: nullptr puts the system's call back.
void replaceFileDataWrites(PositionedWriteCall call);

#pragma once

#include "tools/publisher/file_stamp.h"

#include <cstdint>
#include <string>
#include <vector>

namespace publisher {

// How a file reaches the launcher: in a single-file archive of its own, or
// as it is (a file named to be fetched unpacked, or a resource archive,
// which the launcher unpacks where it lies and keeps).
enum class Form { Archived, AsIs };

struct SourceFile {
    std::string relative;  // path in the game folder, "/" separators
    std::string path;      // what is read: the file, or the file a link inside the folder leads to
    FileStamp stamp;       // of what is read
    Form form = Form::Archived;
};

struct FolderScan {
    std::vector<SourceFile> files;      // in byte order of `relative`
    std::vector<std::string> problems;  // one sentence each, naming the file
};

// Whether names too long for the file system once the tree or the launcher
// adds to them are problems. Only a test double serving such names to the
// launcher on purpose allows them.
enum class LongNames { Refused, Allowed };

// Every file below folder with what the list needs to know before reading
// it. Names the list cannot carry, names that differ only in case, a name
// and that name with ".part" (the launcher's download of a file served as
// it is), a file named as the archive of another would be, names too long
// for the file system with what is added to them, links that lead out of
// the folder, folders that cannot be read and `unpacked` names that match
// no file are problems, all of them found in one walk. Throws PublishError
// when the folder itself cannot be read.
FolderScan scanGameFolder(const std::string& folder, const std::vector<std::string>& unpacked,
                          LongNames longNames = LongNames::Refused);

// The files of these that cannot be opened for reading, one sentence each:
// tried before any is packed rather than an hour into packing, and only for
// the files that are to be read.
std::vector<std::string> unreadableFiles(const std::vector<const SourceFile*>& files);

}  // namespace publisher

#pragma once

#include <string>
#include <string_view>

namespace publisher {

// Why a file of the game folder, named relative to it with "/" separators,
// cannot be carried by the file list; empty when it can. The list is UTF-8
// with "|" between fields, "\" between folders and the archive in "[...]",
// and the launcher refuses names that leave its folder or name its own files.
std::string nameProblem(std::string_view relative);

// Two names with the same key are one file where case does not count, or
// where Unicode's composed and decomposed forms are one (full case folding
// of the NFC form; ASCII alone for text that is not UTF-8).
std::string caseKey(std::string_view relative);

}  // namespace publisher

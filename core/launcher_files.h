#pragma once

#include <string>
#include <string_view>

// The launcher keeps its own files in the game folder. Their names, relative
// to that folder, live here so that every layer refuses the same set.
inline constexpr const char* kLauncherExecutableName = "halvory-launcher";
inline constexpr const char* kLauncherDownloadName = "halvory-launcher.download";
inline constexpr const char* kSettingsFileName = "halvory-launcher.conf";
inline constexpr const char* kParkedExecutableName = "Redist/Halvory Launcher_old.exe";
inline constexpr const char* kParkedLauncher = "Halvory Launcher_old.exe";
inline constexpr const char* kLogFileName = "LauncherLog.txt";
inline constexpr const char* kGameFileListName = "GameFileList.txt";
inline constexpr const char* kZipListName = "ZipList.txt";
inline constexpr const char* kDownloadedPartsName = "DownloadedParts.txt";
inline constexpr const char* kPartsJournalName = "DownloadedParts.journal";
inline constexpr const char* kHeldFileListName = "ServerFileList.dat";
inline constexpr const char* kHeldListStatementName = "ServerFileList.dat.sig";
inline constexpr const char* kHeldListValidatorsName = "ServerFileList.txt";
inline constexpr const char* kAccountsFileName = "accounts.ini";
inline constexpr const char* kLanguageFileName = "lang.ini";
inline constexpr const char* kFolderLockName = "halvory-launcher.lock";

// A name of the game folder as the file system resolves it: backslashes
// become "/", "." and empty segments are dropped ("a\\.\\b/" → "a/b").
std::string normalisedFolderName(std::string_view name);

// True when a name of the game folder ("Redist\x", ".\lang.ini") names one of
// the files above. Backslashes count as "/", "." and empty segments are
// dropped; the comparison is case-sensitive, as the file system's is.
bool isLauncherFileName(std::string_view name);

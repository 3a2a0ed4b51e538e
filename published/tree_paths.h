#pragma once

#include <string>
#include <string_view>

// Where each file of the published tree lies, relative to its root. The
// publisher writes them there, any static web server serves them, and the
// launcher and the operator server ask for them there: a change of the
// tree's layout is made here.
inline constexpr std::string_view kTreeFileList = "filelist.dat";
inline constexpr std::string_view kTreeGameFiles = "game1";  // folder of the game files and their archives
inline constexpr std::string_view kTreeMaintenance = "update/is_update.dat";
inline constexpr std::string_view kTreeGameVersion = "update/game_version.dat";
inline constexpr std::string_view kTreeLauncherVersion = "update/launcher_version.dat";
inline constexpr std::string_view kTreeLauncher = "update/Launcher.exe";
// The chunk manifest of large files and the folder of its indexes and packs
// (chunk_manifest.h).
inline constexpr std::string_view kTreeChunkManifest = "chunks.dat";
inline constexpr std::string_view kTreeChunks = "chunks";

// A signed file's statement lies beside it: "filelist.dat.sig".
inline constexpr std::string_view kStatementSuffix = ".sig";
std::string statementPathOf(std::string_view treePath);

// A game file or archive below the game files folder ("data/a.bin.zip",
// "/" separators) as a path of the tree.
std::string gameFilePath(std::string_view target);

// The path a web server answers for a tree path: "/filelist.dat".
std::string servedPathOf(std::string_view treePath);

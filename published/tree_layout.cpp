/*
 * Builds the download URLs of one server by joining its base URL and a tree path. Fixed files go
 * straight through urlOf, which encodes nothing; game files go through gameFile, which encodes the
 * listed name first.
 */
#include "published/tree_layout.h"

#include "core/percent_encoding.h"
#include "published/file_list.h"
#include "published/tree_paths.h"

std::string TreeLayout::urlOf(std::string_view treePath) const { return base_ + servedPathOf(treePath); }

std::string TreeLayout::fileList() const { return urlOf(kTreeFileList); }
std::string TreeLayout::fileListStatement() const { return urlOf(statementPathOf(kTreeFileList)); }
std::string TreeLayout::maintenance() const { return urlOf(kTreeMaintenance); }
std::string TreeLayout::gameVersion() const { return urlOf(kTreeGameVersion); }
std::string TreeLayout::launcherVersion() const { return urlOf(kTreeLauncherVersion); }
std::string TreeLayout::launcher() const { return urlOf(kTreeLauncher); }
std::string TreeLayout::launcherStatement() const { return urlOf(statementPathOf(kTreeLauncher)); }

std::string TreeLayout::chunkManifest() const { return urlOf(kTreeChunkManifest); }
std::string TreeLayout::chunkManifestStatement() const { return urlOf(statementPathOf(kTreeChunkManifest)); }

std::string TreeLayout::gameFiles() const { return urlOf(kTreeGameFiles) + "/"; }

std::string TreeLayout::gameFile(std::string_view listedName) const {
    return gameFiles() + gameFileUrlPath(listedName);
}

// Separators are turned before encoding, since a backslash is no path character and would be
// encoded itself: "data\a b.bin" becomes "data/a%20b.bin".
std::string gameFileUrlPath(std::string_view listedName) { return encodeUrlPath(relativeNameOf(listedName)); }

std::string encodeUrlPath(std::string_view path) { return percentEncode(path, PercentPlain::UrlPath); }

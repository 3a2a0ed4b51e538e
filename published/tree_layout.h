#pragma once

#include <string>
#include <string_view>
#include <utility>

// One server's copy of the published tree: the URL of each of its files.
// The download server and every mirror are each a layout of their own base
// URL ("http://host:port", or with a path the tree lies below, without a
// "/" at the end).
class TreeLayout {
public:
    explicit TreeLayout(std::string baseUrl) : base_(std::move(baseUrl)) {}

    const std::string& baseUrl() const { return base_; }

    std::string fileList() const;
    std::string fileListStatement() const;
    std::string maintenance() const;
    std::string gameVersion() const;
    std::string launcherVersion() const;
    std::string launcher() const;
    std::string launcherStatement() const;
    std::string chunkManifest() const;
    std::string chunkManifestStatement() const;

    // The folder the game files lie in, ending in "/".
    std::string gameFiles() const;
    // A game file or archive as the list names it ("data\a.bin.zip").
    std::string gameFile(std::string_view listedName) const;

    // Any path of the tree (tree_paths.h), as it is.
    std::string urlOf(std::string_view treePath) const;

private:
    std::string base_;
};

// A listed name as the path part of a URL below the game files folder:
// backslashes become "/", and bytes other than unreserved and path
// characters are percent-encoded.
std::string gameFileUrlPath(std::string_view listedName);

// The path part of a URL: bytes other than unreserved and path characters
// are percent-encoded.
std::string encodeUrlPath(std::string_view path);

#pragma once

#include "platform/unique_fd.h"

#include <atomic>
#include <functional>
#include <string>
#include <string_view>

namespace publisher {

// A file being made in the staging folder; it takes its name in the tree
// only when committed, and is removed when dropped without that.
class StagedFile {
public:
    StagedFile() = default;
    StagedFile(UniqueFd fd, std::string path) : fd_(std::move(fd)), path_(std::move(path)) {}
    ~StagedFile();
    StagedFile(StagedFile&& other) noexcept;
    StagedFile& operator=(StagedFile&& other) noexcept;

    int fd() const { return fd_.get(); }
    const std::string& path() const { return path_; }
    // Closes the file once it is written, so that thousands may wait for
    // their commit; throws PublishError naming it as `name` when the system
    // reports its data lost.
    void close(const std::string& name);
    explicit operator bool() const { return !path_.empty(); }

private:
    friend class TreeWriter;
    UniqueFd fd_;
    std::string path_;
};

// Writes into a published tree that a web server may be serving: every file
// is made under a temporary name in "<tree>/.halvory-publish/" and renamed
// to its place, so a reader sees either the old file or the new one whole.
// One writer holds the tree at a time. Failures throw PublishError.
class TreeWriter {
public:
    explicit TreeWriter(std::string root);
    ~TreeWriter();
    TreeWriter(const TreeWriter&) = delete;
    TreeWriter& operator=(const TreeWriter&) = delete;

    const std::string& root() const { return root_; }
    // May be called from several threads at once.
    StagedFile stage();
    // Names are relative to the tree, with "/" separators. The file is
    // closed first if it is not yet.
    void commit(StagedFile& file, const std::string& name);
    // A small file, flushed to disk before it takes its name.
    void writeFile(const std::string& name, std::string_view contents);
    void remove(const std::string& name);
    // Refuses, before anything is written, a name whose way passes a link or
    // something that is no folder in the tree; folders still missing are
    // made when the name is written.
    void checkWay(const std::string& name) const;
    // Everything written so far reaches the disk before what follows.
    void syncAll();
    // Called with each name that took new contents, in order.
    std::function<void(const std::string&)> onCommit;

    // The folder of the publisher's own files inside the tree.
    static constexpr const char* kOwnFolder = ".halvory-publish";

private:
    void makeFoldersFor(const std::string& name);

    std::string root_;
    std::string staging_;
    UniqueFd lock_;
    std::atomic<unsigned long> counter_{0};  // packing threads stage at once
};

}  // namespace publisher

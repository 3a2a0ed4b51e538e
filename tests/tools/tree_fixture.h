#pragma once

#include "tests/support/temp_folder.h"
#include "tools/publisher/signing_key.h"
#include "tools/publisher/tree_publisher.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

// A game folder, the keys of both roles and a tree to publish into.
class TreeFixture : public ::testing::Test {
protected:
    TreeFixture();

    std::string game() const { return dir / "game/"; }
    std::string tree() const { return dir / "tree/"; }
    // The publisher's own state, outside the tree.
    std::string statePath() const { return dir / "publish-state/state"; }
    // Writes a file of the game folder, making its folders.
    void put(const std::string& name, const std::string& bytes) const;
    publisher::TreeOptions options();
    publisher::PublishReport publish(publisher::TreeOptions o);
    publisher::PublishReport publish() { return publish(options()); }

    // The lines of the tree's list, without their CR LF.
    std::vector<std::string> listLines() const;
    // "name|md5|size[archive]" of the listed name.
    std::string lineOf(const std::string& listedName) const;

    struct Seen {
        ino_t inode = 0;
        std::int64_t modifiedNs = 0;
        std::uint64_t size = 0;
        bool operator==(const Seen&) const = default;
    };
    // Every file of the tree but the publisher's own.
    std::map<std::string, Seen> look() const;

    TempFolder dir;
    publisher::SigningKey listKey;
    publisher::SigningKey launcherKey;
    std::int64_t clock = 1800000000;
};

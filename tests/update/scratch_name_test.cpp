#include "update/scratch_name.h"

#include <gtest/gtest.h>

#include <string>

TEST(ScratchName, StaysBesideItsFileAndWithinTheLongestName) {
    const std::string fits(245, 'a');     // 245 + ".unpacking" = 255
    const std::string tooLong(246, 'a');  // one byte more
    struct Case {
        std::string path;
        bool keepsItsName;
    } cases[] = {
        {"/game/data/map.bin", true},     {"/game/data/" + fits, true},
        {"/game/data/" + tooLong, false}, {"/game/data/" + std::string(255, 'b'), false},
        {"relative-" + tooLong, false},  // no folder at all
    };
    for (const auto& c : cases) {
        const std::string scratch = scratchPathFor(c.path, ".unpacking");
        const std::size_t folderEnd = c.path.rfind('/') + 1;  // npos + 1 == 0
        EXPECT_EQ(scratch.substr(0, folderEnd), c.path.substr(0, folderEnd)) << c.path;
        EXPECT_LE(scratch.size() - folderEnd, kLongestFileName) << c.path;
        EXPECT_EQ(scratch == c.path + ".unpacking", c.keepsItsName) << c.path;
        EXPECT_EQ(scratch, scratchPathFor(c.path, ".unpacking"));  // the same each time
    }
    // Two long names in one folder never share a scratch name.
    EXPECT_NE(scratchPathFor("/g/" + tooLong, ".unpacking"), scratchPathFor("/g/" + tooLong + "x", ".unpacking"));
}

/*
 * Checks that a path is cut after its last slash, which stays, and that a bare file name gives an
 * empty folder.
 */
#include "core/exe_folder.h"

#include <gtest/gtest.h>

TEST(ExeFolder, CutsTheExecutablePathAfterItsLastSlash) {
    EXPECT_EQ(folderOfExecutable("/games/Halvory/halvory-launcher"), "/games/Halvory/");
    EXPECT_EQ(folderOfExecutable("halvory-launcher"), "");
    EXPECT_EQ(folderOfExecutable("/halvory-launcher"), "/");

    std::string own = exeFolder();
    ASSERT_FALSE(own.empty());
    EXPECT_EQ(own.front(), '/');
    EXPECT_EQ(own.back(), '/');
}

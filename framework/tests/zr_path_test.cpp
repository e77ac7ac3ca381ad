/*
 * Checks formatting into a fixed path buffer and the recognition of separator characters.
 */
#include "framework/zr_path.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ZRPath, FormatRefusesWhatDoesNotFit) {
    char out[8];
    EXPECT_TRUE(zrFormatPath(out, sizeof out, "%s.%i", "ab", 12));
    EXPECT_STREQ(out, "ab.12");
    EXPECT_TRUE(zrFormatPath(out, sizeof out, "%s", "1234567"));  // 7 + terminator
    EXPECT_FALSE(zrFormatPath(out, sizeof out, "%s", "12345678"));
    // A refused text leaves an empty string, not the seven characters that would have fitted.
    EXPECT_STREQ(out, "");
    EXPECT_FALSE(zrFormatPath(out, 0, "%s", ""));
}

TEST(ZRPath, Separators) {
    EXPECT_TRUE(zrIsPathSeparator('/'));
    EXPECT_TRUE(zrIsPathSeparator('\\'));
    EXPECT_FALSE(zrIsPathSeparator(':'));
    EXPECT_TRUE(zrIsPathSeparator(kZRPathSeparator));
}

}  // namespace

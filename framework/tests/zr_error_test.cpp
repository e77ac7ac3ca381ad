/*
 * Pins down what an error object reports: its code, its optional message and location, and the
 * text it prints. The printing checks go through printed(), which lets print() write to a
 * temporary stream and returns the bytes as a string. The remaining checks read the accessors
 * directly, on copies and on a caught exception.
 */
#include "framework/zr_error.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

std::string printed(const CZRError& e, bool withMessage) {
    std::FILE* f = std::tmpfile();
    EXPECT_NE(f, nullptr);
    e.print(f, withMessage);
    // The stream was just written, and C requires a repositioning call before it may be read; this
    // one also goes back to the first printed byte.
    std::rewind(f);
    std::string out;
    char buf[256];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
        out.append(buf, n);
    }
    std::fclose(f);
    return out;
}

TEST(CZRError, TableTexts) {
    const struct {
        int code;
        const char* line;
    } cases[] = {
        {0, "\n"},
        {ERR_GENERIC, "Generic error occurred\n"},
        {ERR_NO_MEMORY, "Not enough memory\n"},
        {ERR_OPEN_FILE, "Can't open file\n"},
        {ERR_WRITE_FILE, "Can't write file\n"},
        {ERR_READ_FILE, "Can't read file\n"},
        {ERR_BAD_EDGES, "Bad oriented edges\n"},
        {7, "Unknown error\n"},
        {-1, "Unknown error\n"},
    };
    // Code 0 prints only the newline, while 7 and -1 share one fallback text.
    for (const auto& c : cases) {
        EXPECT_EQ(printed(CZRError(c.code), true), c.line) << c.code;
    }
}

TEST(CZRError, PrintsMessageOnlyWhenAsked) {
    // The location appears in neither printed form.
    CZRError e(ERR_GENERIC, "Array accessing exception -- out of bounds.", "sparse.cpp: get");
    EXPECT_EQ(printed(e, false), "Generic error occurred\n");
    EXPECT_EQ(printed(e, true),
              "Generic error occurred\nArray accessing exception -- out of bounds.\n");
}

TEST(CZRError, CopiesOwnTheirTexts) {
    std::string msg = "bad index", loc = "vec.cpp: at";
    CZRError* original = new CZRError(ERR_GENERIC, msg.c_str(), loc.c_str());
    msg.assign("XXXXXXXXX");  // the error keeps its own copy
    CZRError copy(*original);
    // With the source deleted first, a copy that merely shared its pointers would read freed
    // memory below.
    delete original;
    EXPECT_EQ(copy.code(), ERR_GENERIC);
    EXPECT_STREQ(copy.message(), "bad index");
    EXPECT_STREQ(copy.location(), "vec.cpp: at");
    EXPECT_EQ(printed(copy, true), "Generic error occurred\nbad index\n");
}

TEST(CZRError, AbsentTextsStayAbsent) {
    CZRError e(ERR_NO_MEMORY);
    CZRError copy(e);
    EXPECT_EQ(copy.message(), nullptr);
    EXPECT_EQ(copy.location(), nullptr);
    EXPECT_EQ(printed(copy, true), "Not enough memory\n");
}

TEST(CZRError, ThrownByValueCaughtByReference) {
    try {
        throw CZRError(ERR_NO_MEMORY, nullptr, "vec.cpp: resize");
    } catch (const CZRError& e) {
        EXPECT_EQ(e.code(), ERR_NO_MEMORY);
        EXPECT_STREQ(e.location(), "vec.cpp: resize");
    }
}

}  // namespace

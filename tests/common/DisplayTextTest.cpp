// Names from archives and servers on their way to a terminal: printable
// UTF-8 passes, everything a terminal could act on is escaped.

#include <gtest/gtest.h>

#include <string>

#include "DisplayText.h"

namespace vantrel::test {
namespace {

struct TextCase {
    const char* name;
    std::string text;
    bool printable;
    std::string shown;
};

const TextCase kTextCases[] = {
    {"Ascii", "README.txt", true, "README.txt"},
    {"TwoAndThreeAndFourByteLetters", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\xa1", true,
     "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\xa1"},
    {"EscapeAndBell", "a\x1b]0;x\x07", false, "a\\x1B]0;x\\x07"},
    {"NewlineAndTab", "a\nb\tc", false, "a\\x0Ab\\x09c"},
    {"Delete", "del\x7f", false, "del\\x7F"},
    {"C1ControlAsUtf8", "csi\xc2\x9b" "2J", false, "csi\\xC2\\x9B2J"},
    {"LastC1AndFirstAfterIt", "\xc2\x9f\xc2\xa0", false, "\\xC2\\x9F\xc2\xa0"},
    {"LoneContinuationByte", "a\x80z", false, "a\\x80z"},
    {"CutSequence", "\xe2\x82", false, "\\xE2\\x82"},
    {"OverlongSlash", "\xc0\xaf", false, "\\xC0\\xAF"},
    {"Surrogate", "\xed\xa0\x80", false, "\\xED\\xA0\\x80"},
    {"PastUnicode", "\xf4\x90\x80\x80", false, "\\xF4\\x90\\x80\\x80"},
    {"NulInside", std::string("a\0b", 3), false, "a\\x00b"},
};

void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

class DisplayTextCase : public testing::TestWithParam<TextCase> {};

TEST_P(DisplayTextCase, EscapesWhatATerminalCouldActOn) {
    const TextCase& c = GetParam();
    EXPECT_EQ(IsPrintableUtf8(c.text), c.printable);
    EXPECT_EQ(EscapedForDisplay(c.text), c.shown);
    EXPECT_TRUE(IsPrintableUtf8(EscapedForDisplay(c.text)));
}

INSTANTIATE_TEST_SUITE_P(Cases, DisplayTextCase, testing::ValuesIn(kTextCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DisplayText, LongTextIsCutAndItsLengthSaid) {
    EXPECT_EQ(EscapedForDisplay(std::string(300, 'n'), 4), "nnnn... (300 bytes)");
    EXPECT_EQ(EscapedForDisplay("short", 80), "short");
}

}  // namespace
}  // namespace vantrel::test

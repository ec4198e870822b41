/*
 * Checks how the raw bytes of a file name become text to show, and how typed text finds its way
 * back to them. Decoding gives valid UTF-8, escaping makes control bytes visible, and the form for
 * command lines also doubles backslashes inside a name so that it stays unambiguous. Matching
 * accepts the stored bytes or a shown form. Each test runs a table of literals and touches no
 * files.
 */
#include "platform/posix/names.h"

#include <gtest/gtest.h>

#include "platform/posix/utf8.h"

namespace ravlin {
namespace {

// The choice is made for the whole name: one invalid sequence makes every byte count as
// Windows-1252. So ED A0 80 becomes three characters, C3 AD, C2 A0 and the euro sign E2 82 AC. The
// five bytes Windows-1252 leaves undefined, such as 81, become the code points of the same number.
TEST(DecodeNameTest, Utf8StaysAndOtherBytesAreWindows1252) {
    struct Case {
        std::string bytes;
        std::string text;
    } cases[] = {
        {"README.TXT", "README.TXT"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},            // valid UTF-8 unchanged
        {"caf\xE9", "caf\xC3\xA9"},                // Windows-1252 e acute
        {"\x80\x99", "\xE2\x82\xAC\xE2\x84\xA2"},  // euro sign, trade mark
        {"\x81\x8D\x8F\x90\x9D", "\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D"},
        {"\xC0\xAF", "\xC3\x80\xC2\xAF"},                  // an overlong "/" is not UTF-8
        {"\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xE2\x82\xAC"},  // nor is a surrogate
        {"\xC3", "\xC3\x83"},                              // a cut sequence
        {"", ""},
    };
    for (const Case& c : cases) {
        const std::string decoded = DecodeName(c.bytes);
        EXPECT_EQ(decoded, c.text);
        EXPECT_TRUE(IsValidUtf8(decoded));
    }
}

TEST(EscapeControlBytesTest, OnlyControlBytesAreEscaped) {
    struct Case {
        std::string text;
        std::string escaped;
    } cases[] = {
        {"line\nbreak", "line\\nbreak"},
        {"tab\there", "tab\\there"},
        {std::string("nul\0x", 5), "nul\\x00x"},
        {"\r\x1b\x1f\x7f", "\\x0d\\x1b\\x1f\\x7f"},
        {"C:\\DOS\\EDIT.COM", "C:\\DOS\\EDIT.COM"},
        {" ~\xC2\x81\xC3\xA9", " ~\xC2\x81\xC3\xA9"},
    };
    for (const Case& c : cases) EXPECT_EQ(EscapeControlBytes(c.text), c.escaped);
    // Both steps together: the line feed is escaped and the lone E9 is decoded.
    EXPECT_EQ(NameForTextLine("a\n\xE9"), "a\\n\xC3\xA9");
}

// In the last case the backslash gives two and the tab gives "\t", so three backslashes stand
// before the t. With backslashSeparates set, they are path separators and stay as they are.
TEST(NameForCommandLineTest, ABackslashInsideANameIsDoubledAndSeparatorsStaySingle) {
    struct Case {
        std::string bytes;
        bool backslashSeparates;
        std::string shown;
    } cases[] = {
        {"/r/a\\b", false, "/r/a\\\\b"},
        // A name "\n" (backslash, n) and a name holding a line feed differ.
        {"x\\n", false, "x\\\\n"},
        {"x\n", false, "x\\n"},
        {"C:\\DOS\\EDIT.COM", true, "C:\\DOS\\EDIT.COM"},
        {"\\\\server\\share\\", true, "\\\\server\\share\\"},
        {"caf\xE9\\\t", false, "caf\xC3\xA9\\\\\\t"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NameForCommandLine(c.bytes, c.backslashSeparates), c.shown) << c.bytes;
}

// Letter case is ignored for ASCII only: C3 89 typed as C3 A9 is no match, though "caf" for "CAF"
// is. An exact match is told apart from one that ignores case, and a mere prefix is none.
TEST(MatchTypedNameTest, ATypedNameMatchesTheBytesOrAFormTheNameIsShownIn) {
    struct Case {
        std::string stored;
        std::string typed;
        TypedMatch match;
    } cases[] = {
        {"CAF\xC9", "CAF\xC9", TypedMatch::exact},
        {"CAF\xC9", "CAF\xC3\x89", TypedMatch::exact},  // CAFÉ as shown
        {"CAF\xC9", "caf\xC3\x89", TypedMatch::ignoringCase},
        {"CAF\xC9", "caf\xC3\xA9", TypedMatch::none},  // é: only ASCII letters fold
        {"CAF\xC9", "CAFE", TypedMatch::none},
        {"a\tb", "a\\tb", TypedMatch::exact},   // the escape typed as shown
        {"a\\b", "a\\\\b", TypedMatch::exact},  // a backslash typed doubled
        {"Readme", "README", TypedMatch::ignoringCase},
        {"Readme", "Read", TypedMatch::none},
    };
    for (const Case& c : cases) EXPECT_EQ(MatchTypedName(c.stored, c.typed), c.match) << c.typed;
}

TEST(ShownMessage, ControlCharactersAreEscapedAndOtherBytesReadAsWindows1252) {
    const std::pair<std::string, std::string> cases[] = {
        {"cannot read 'a\x1b[2Jb.rvc'", "cannot read 'a\\x1b[2Jb.rvc'"},
        {"two\nlines\tand a bell\a", "two\\nlines\\tand a bell\\x07"},
        {"CAF\xC9.rvc: damaged file", "CAF\xC3\x89.rvc: damaged file"},
        {"caf\xC3\xA9 stays", "caf\xC3\xA9 stays"},
        {"a\\b", "a\\b"},  // a backslash stays single
    };
    // The message is shown as a whole, so a single backslash is not doubled as it would be in a
    // name for a command line.
    for (const auto& [message, shown] : cases) EXPECT_EQ(ShownMessage(message), shown) << shown;
}

}  // namespace
}  // namespace ravlin

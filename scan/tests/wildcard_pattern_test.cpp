// Wildcard patterns of Find's name matcher: stars, question marks and
// literals over whole names, in either encoding.
#include "scan/name_matcher.h"

#include <gtest/gtest.h>

namespace ravlin {
namespace {

// Tests the matcher through NameMatcher, where an empty pattern accepts every name. The function
// in scan/wildcard.cpp would refuse "A" for an empty pattern.
bool WildcardMatch(const char* pattern, const std::string& name) {
    return NameMatcher(pattern).Matches(name);
}

// "*AB" on "AAB" needs the star to take one more character after its first try fails at the second
// A. "*A*B*C" fails on "XAXCXB" because no C follows the B, and "A*A" fails on "A" because one
// letter cannot serve both ends.
TEST(WildcardMatchTest, StarsQuestionMarksAndLiterals) {
    struct Case {
        const char* pattern;
        const char* name;
        bool matches;
    } cases[] = {
        {"*READ*", "README.TXT", true},
        {"*READ*", "THREAD.DOC", true},
        {"READ*", "THREAD.DOC", false},
        {"READ*", "README.TXT", true},
        {"*.*", "README", false},
        {"*.*", "README.TXT", true},
        {"*", "", true},
        {"", "", true},  // an empty pattern tests nothing
        {"", "A", true},
        {"?", "", false},
        {"?", "A", true},
        {"A?C", "ABC", true},
        {"A?C", "AC", false},
        {"*A*B*C", "XAXBXC", true},
        {"*A*B*C", "XAXCXB", false},
        {"**A**", "BAB", true},
        {"*AB", "AAB", true},
        {"A*A", "A", false},
        {"?*", "", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WildcardMatch(c.pattern, c.name), c.matches) << c.pattern << " / " << c.name;
    }
}

TEST(WildcardMatchTest, QuestionMarkTakesOneCharacterInEitherEncoding) {
    struct Case {
        const char* pattern;
        const char* name;
        bool matches;
    } cases[] = {
        {"CAF?", "CAF\xC3\xA9", true},  // one UTF-8 sequence
        {"CAF??", "CAF\xC3\xA9", false},
        {"CAF?", "CAF\xE9", true},  // one Windows-1252 byte
        {"???", "\xE5\x86\x99\xE7\x9C\x9F\xF0\x9F\x98\x80", true},
        {"*?", "\xE5\x86\x99", true},
        {"*??", "\xE5\x86\x99", false},
        {"?X", "\xC3X", true},  // a lone lead byte is one character
        {"*\xC3\xA9*", "R\xC3\xA9SUM\xC3\xA9", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WildcardMatch(c.pattern, c.name), c.matches) << c.pattern << " / " << c.name;
    }
}

// Trying every way to share the name among 5000 stars would not end in any useful time, and one
// call level per star would strain the stack. The name without a B forces the matcher to use up
// all its tries.
TEST(WildcardMatchTest, ManyStarsStayFast) {
    const std::string pattern = std::string(5000, '*') + "B";
    const std::string name(5000, 'A');
    EXPECT_FALSE(WildcardMatch(pattern.c_str(), name));
    EXPECT_TRUE(WildcardMatch(pattern.c_str(), name + "B"));
}

}  // namespace
}  // namespace ravlin

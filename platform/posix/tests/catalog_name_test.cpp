/*
 * Checks which texts pass as catalog names and which extra characters a wildcard flag lets
 * through. IsValidCatalogName is tried on whole UTF-8 names, IsNameCharacter on single code points
 * and IsAcceptedNameText on texts with the same flag set.
 */
#include "platform/posix/catalog_name.h"

#include <gtest/gtest.h>

namespace ravlin {
namespace {

// One literal is split because a hex escape takes in every hex digit after it: \x9F directly
// followed by e would be read as a single escape.
TEST(CatalogNameTest, AcceptsTheNameCharactersAndLettersBeyondAscii) {
    struct Case {
        std::string name;
        bool valid;
    } cases[] = {
        {"DISK1", true},
        {"photos_2024", true},
        {"$%'+-@{}~`!#()&_", true},
        {"Gr\xC3\xBC\xC3\x9F"
         "e",
         true},                                      // German letters
        {"\xD0\x94\xD0\xB8\xD1\x81\xD0\xBA", true},  // Cyrillic
        {"\xE5\x86\x99\xE7\x9C\x9F", true},          // CJK
        {"Cafe\xCC\x81", true},                      // decomposed accent
        {"", false},
        {".", false},
        {"..", false},
        {".hidden", false},
        {"a/b", false},
        {"a.b", false},
        {"a b", false},
        {"a\\b", false},
        {"a*", false},
        {"a?", false},
        {"tab\t", false},
        {"\xC2\xA0nbsp", false},      // no-break space is not a letter
        {"\xC3\x97", false},          // multiplication sign
        {"\xE2\x80\x94", false},      // em dash
        {"\xF0\x9F\x98\x80", false},  // emoji
        {"caf\xE9", false},           // not UTF-8
    };
    for (const Case& c : cases) EXPECT_EQ(IsValidCatalogName(c.name), c.valid) << c.name;
}

TEST(CatalogNameTest, WildcardsOnlyWhereAllowed) {
    // These four depend on the flag alone, so each is tried with both values of it.
    for (char32_t c : {U'.', U'?', U'*', U' '}) {
        EXPECT_TRUE(IsNameCharacter(c, true)) << static_cast<int>(c);
        EXPECT_FALSE(IsNameCharacter(c, false)) << static_cast<int>(c);
    }
    EXPECT_TRUE(IsAcceptedNameText("*.TXT", true));
    EXPECT_TRUE(IsAcceptedNameText("r\xC3\xA9sum? *", true));
    // Path separators and the comma stay refused even when wildcards are allowed.
    EXPECT_FALSE(IsAcceptedNameText("a/b", true));
    EXPECT_FALSE(IsAcceptedNameText("a\\b", true));
    EXPECT_FALSE(IsAcceptedNameText("a,b", true));
}

}  // namespace
}  // namespace ravlin

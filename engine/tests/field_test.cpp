#include "engine/field.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace ravlin {
namespace {

std::unique_ptr<Field> Parse(const char* text) {
    const char* p = text;
    return std::make_unique<Field>(p, nullptr);
}

std::vector<std::string> RowFieldNames(const Field& field) {
    std::vector<std::string> names;
    for (int32_t i = 0; i < field.NumRowFields(); ++i) names.push_back(field.RowField(i)->Name());
    return names;
}

using Names = std::vector<std::string>;

TEST(Field, CatalogIndexDescriptionParsesIntoOneListOfFourLeaves) {
    auto root = Parse("cats[name:S,size:I,free:I,date:I]");
    EXPECT_TRUE(root->IsRoot());
    EXPECT_TRUE(root->IsList());
    EXPECT_EQ(root->Name(), "cats");
    ASSERT_EQ(root->NumChildren(), 5);
    EXPECT_EQ(root->Child(0)->Token(), "");  // the placeholder
    EXPECT_EQ(root->Child(0)->Count(), 1);
    EXPECT_EQ(RowFieldNames(*root), (Names{"name", "size", "free", "date"}));
    EXPECT_EQ(root->RowField(0)->Type(), "S");
    EXPECT_EQ(root->RowField(3)->RowFieldStart(), 3);
    EXPECT_EQ(root->RowField(1)->Parent(), root.get());
}

TEST(Field, GroupsLendTheirLeavesToTheLevelAndNestedListsOpenTheirOwn) {
    auto root = Parse("a[b:I,grp{d:S,e:I},sub[g:B]]");
    EXPECT_EQ(RowFieldNames(*root), (Names{"b", "d", "e", "sub"}));
    const Field* group = root->Child(2);
    EXPECT_EQ(group->Token(), "grp");
    EXPECT_FALSE(group->IsList());
    EXPECT_EQ(group->RowFieldStart(), 1);
    EXPECT_EQ(group->NumRowFields(), 0);
    const Field* sub = root->RowField(3);
    EXPECT_EQ(sub, root->Child(3));
    EXPECT_TRUE(sub->IsList());
    EXPECT_EQ(sub->RowFieldStart(), 3);
    EXPECT_EQ(RowFieldNames(*sub), (Names{"g"}));
}

TEST(Field, StoredFileStructureHasTheReservedViewFirst) {
    auto root = Parse("[_[_],cats[name:S,size:I,free:I,date:I],prefs[b:B,i:I,s:S]]");
    EXPECT_EQ(root->Token(), "");
    EXPECT_EQ(RowFieldNames(*root), (Names{"_", "cats", "prefs"}));
    const Field* reserved = root->RowField(0);
    EXPECT_TRUE(reserved->IsList());
    ASSERT_EQ(reserved->NumRowFields(), 1);
    EXPECT_EQ(reserved->RowField(0)->Name(), "_");
    EXPECT_EQ(reserved->RowField(0)->Type(), "");
    EXPECT_EQ(RowFieldNames(*root->RowField(2)), (Names{"b", "i", "s"}));
}

TEST(Field, RootLeafIsItsOwnRowField) {
    auto root = Parse("x:I");
    EXPECT_FALSE(root->IsList());
    ASSERT_EQ(root->NumRowFields(), 1);
    EXPECT_EQ(root->RowField(0), root.get());
    EXPECT_EQ(root->Name(), "x");
    EXPECT_EQ(root->Type(), "I");
}

TEST(Field, EmptyListKeepsOnlyItsPlaceholder) {
    auto root = Parse("a[]");
    EXPECT_EQ(root->NumChildren(), 1);
    EXPECT_EQ(root->NumRowFields(), 0);
    auto group = Parse("grp{}");
    EXPECT_EQ(group->NumChildren(), 0);
}

TEST(Field, ParsingStopsAfterWhatTheFieldConsumed) {
    struct Case {
        const char* text;
        const char* rest;
    } cases[] = {
        {"a:I,b:S", ",b:S"},                      // a leaf leaves its separator
        {"a:I]x", "]x"},                          // and its closing character
        {"a[b:I]rest", "rest"},                   // a list consumes its closing bracket
        {"a[b:I}rest", "rest"},                   // whichever closing character it is
        {"g{}x", "x"},          {"a[b[c:I", ""},  // the end of the text closes every open field
    };
    for (const auto& c : cases) {
        const char* p = c.text;
        Field field(p, nullptr);
        EXPECT_STREQ(p, c.rest) << c.text;
    }
}

TEST(Field, DescribeWritesTheCanonicalText) {
    struct Case {
        const char* text;
        const char* described;
    } cases[] = {
        {"cats[name:S,size:I,free:I,date:I]", "cats[name:S,size:I,free:I,date:I]"},
        {"a[b:I,grp{d:S,e:I},sub[g:B]]", "a[b:I,grp{d:S,e:I},sub[g:B]]"},
        {"[_[_]]", "[_[_]]"},
        {"[_[_],cats[name:S,size:I,free:I,date:I],prefs[b:B,i:I,s:S]]",
         "[_[_],cats[name:S,size:I,free:I,date:I],prefs[b:B,i:I,s:S]]"},
        {"a[]", "a[]"},
        {"grp{}", "grp{}"},  // braces kept: "grp" alone would read as a leaf
        {"x:I", "x:I"},
        {"a[b:I}", "a[b:I]"},
        {"a[b:I", "a[b:I]"},
        {"a[b:I,", "a[b:I,]"},           // an empty last field
        {"a[x:I, b:I]", "a[x:I, b:I]"},  // white space stays in the name
        {"a[s[1x:I]]", "a[s[1x:I]]"},
        {"a[-1x:I]", "a[-1x:I]"},  // every count but 0 is written
        {"a[+0x:I]", "a[x:I]"},
        {"a[", "a[0]"},  // an empty leaf as the only child is marked by its count
        {"a[ 7]", "a[7]"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(Parse(c.text)->Describe(), c.described) << c.text;
}

// The tree as text: every field's count, token and kind, and for every level
// the path of each of its row fields, so two trees compare whole.
std::string Shape(const Field& field, const std::string& path = "") {
    std::string shape = path + " " + std::to_string(field.Count()) + "'" + field.Token() + "'" +
                        (field.IsList() ? "[" : "") + " rows:";
    for (int32_t i = 0; i < field.NumRowFields(); ++i) {
        const Field* row = field.RowField(i);
        std::string where;
        for (const Field* f = row; !f->IsRoot(); f = f->Parent()) {
            const Field* up = f->Parent();
            for (int32_t c = 0; c < up->NumChildren(); ++c) {
                if (up->Child(c) == f) where = "." + std::to_string(c) + where;
            }
        }
        shape += " " + where + "@" + std::to_string(row->RowFieldStart());
    }
    shape += "\n";
    for (int32_t c = 0; c < field.NumChildren(); ++c) {
        shape += Shape(*field.Child(c), path + "." + std::to_string(c));
    }
    return shape;
}

// A file's structure text is rewritten from Describe() at every commit and
// its columns are read back by the tree parsed from it: any difference would
// shift every column after it. These texts were each found to come back as
// a different tree when counts of 0 and below, empty groups and a lone
// empty leaf were written the plain way.
TEST(Field, DescribeParsesBackIntoTheSameTree) {
    for (const char* text : {
             "cats[name:S,size:I,free:I,date:I]",
             "[_[_],t[i:I,v[",            // a lone empty leaf (the text ended)
             "[_[_],t[v[\0:I]]",          // the same, cut short by a zero byte
             "[_[_],a[g{},x:I]]",         // an empty group
             "[_[_],a[g{{}},x:I]]",       // groups in groups
             "[_[_],a[-5b[2x:I]]]",       // a negative count on a list
             "[_[_],a[s[1x:I],-1y:S]]",   // counts on leaves
             "[_[_],a[,],b[{}],c[{,}]]",  // empty leaves beside others
             "[_[_],a[ 7],b[+3],c[-0]]",  // counts without tokens
             "a[0\t8,0 -1x,+0+2:I]",      // tokens that would read as counts
             "{a:I,b[c:S]}",
             "x:I",
             "",
         }) {
        SCOPED_TRACE(text);
        auto first = Parse(text);
        std::string described = first->Describe();
        auto second = Parse(described.c_str());
        EXPECT_EQ(Shape(*second), Shape(*first)) << described;
        EXPECT_EQ(second->Describe(), described);
    }
}

// The field fuzz target's seeds and the faults it found, replayed.
TEST(Field, FuzzCorpusTextsParseBackFromTheirCanonicalText) {
    const std::filesystem::path corpus =
        std::filesystem::path(RAVLIN_TESTDATA_DIR) / ".." / "fuzz" / "corpus" / "field_fuzz";
    int texts = 0;
    for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        SCOPED_TRACE(entry.path().filename().string());
        auto first = Parse(text.c_str());
        std::string described = first->Describe();
        EXPECT_EQ(Shape(*Parse(described.c_str())), Shape(*first)) << described;
        ++texts;
    }
    EXPECT_GT(texts, 3);
}

TEST(Field, WhiteSpaceIsPartOfTheName) {
    auto root = Parse("a[x:I, b:I]");
    EXPECT_EQ(RowFieldNames(*root), (Names{"x", " b"}));
}

TEST(Field, CountOfOneAttachesALeafToTheLevelOneListFurtherOut) {
    auto root = Parse("a[s[1x:I]]");
    EXPECT_EQ(RowFieldNames(*root), (Names{"s", "x"}));
    EXPECT_EQ(root->RowField(0)->NumRowFields(), 0);
    // At the outermost level there is no level further out.
    EXPECT_EQ(Parse("a[1x:I]")->NumRowFields(), 0);
}

TEST(Field, TypeIsCutAt255CharactersButTheTokenIsNot) {
    std::string type(300, 'I');
    std::string text = "a[long:" + type + "]";
    auto root = Parse(text.c_str());
    const Field* leaf = root->RowField(0);
    EXPECT_EQ(leaf->Type(), type.substr(0, 255));
    EXPECT_EQ(leaf->Token(), "long:" + type);
    EXPECT_EQ(root->Describe(), text);
}

TEST(Field, DeepNestingNeitherOverflowsTheStackNorLosesLevels) {
    const std::size_t depth = 1000000;
    std::string text(depth, '[');
    auto root = Parse(text.c_str());
    // The innermost list holds the empty leaf that the end of the text made.
    EXPECT_TRUE(root->Describe() == std::string(depth, '[') + "0" + std::string(depth, ']'));
    const Field* field = root.get();
    std::size_t levels = 0;
    while (field->NumRowFields() > 0) {
        field = field->RowField(0);
        ++levels;
    }
    EXPECT_EQ(levels, depth);  // each list holds the next; the last holds an empty leaf
}

TEST(Field, HugeCountsSaturateInsteadOfOverflowing) {
    auto root = Parse("a[b[99999999999999999999x:I,-99999999999999999999y:I]]");
    EXPECT_EQ(root->RowField(0)->RowField(0)->Count(), -32768);
    EXPECT_EQ(root->Child(1)->Child(1)->Count(), 32767);
}

}  // namespace
}  // namespace ravlin

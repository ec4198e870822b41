// Structure descriptions and the field trees parsed from them.
//
// A structure description is a short text such as
// "cats[name:S,size:I,free:I,date:I]": named, typed properties, where a name
// followed by [...] is a nested view whose rows have the properties listed
// inside, and a name followed by {...} is only a label for a group of
// properties of the enclosing level. A file keeps the structure of all its
// views in one such text, "[_[_],cats[...],prefs[...]]".
//
// A `Field` is one node of a parsed description. Parsing never fails: every
// text yields some tree (unbalanced or mismatched brackets, empty names and
// stray characters included), and `Describe()` gives back the canonical text
// of a tree, which always parses back into the same tree (a file's structure
// text is rewritten from it at every commit, and its columns are laid out by
// that tree). Besides its children, every list field and the root hold the
// row properties of the level they open (`RowField`), in text order, whether
// they stand directly inside or inside groups.
//
// Parsing, destruction and Describe() use no recursion, so a text nested a
// million levels deep costs memory in proportion to its length, never the
// call stack.
//
// Ownership: a field owns its children (and, through them, every field that
// its row-field lists point to); whoever parsed a root owns the tree. A tree
// does not change once parsed. Threads: none.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ravlin {

class Field {
  public:
    // The longest type text that Type() returns.
    static constexpr std::size_t kMaxTypeLength = 255;

    // Parses one field, with everything nested in it, from `text`, and
    // leaves `text` just past what it consumed. `parent` is null for a root.
    Field(const char*& text, Field* parent);
    ~Field();

    Field(const Field&) = delete;
    Field& operator=(const Field&) = delete;

    // The part of the token before the first ':' (the whole token without one).
    std::string Name() const;
    // The whole token as written: name, colon and type.
    const std::string& Token() const { return token; }
    // The part after the first ':', at most kMaxTypeLength characters;
    // empty without a colon.
    std::string Type() const;
    // The first character of Type(), or 0 when it is empty.
    char TypeLetter() const {
        auto at = static_cast<std::size_t>(typeSeparator) + 1;
        return typeSeparator >= 0 && at < token.size() ? token[at] : '\0';
    }
    bool IsList() const { return isList; }

    // The fields written inside the brackets or braces; for a list,
    // Child(0) is a placeholder that is never written back.
    int32_t NumChildren() const { return static_cast<int32_t>(children.size()); }
    Field* Child(int32_t i) const { return children[static_cast<std::size_t>(i)].get(); }

    // The row properties of the level this field opens (a list or the root).
    int32_t NumRowFields() const { return static_cast<int32_t>(rowFields.size()); }
    Field* RowField(int32_t i) const { return rowFields[static_cast<std::size_t>(i)]; }
    // Where this field's own entries begin in the row-field list of the
    // level that holds it.
    int32_t RowFieldStart() const { return rowFieldStart; }

    // The decimal prefix written before the token (0 when there is none).
    int32_t Count() const { return count; }
    // The enclosing field; the root's parent is the root itself.
    Field* Parent() const { return parent; }
    bool IsRoot() const { return parent == this; }

    // The canonical description text of this field and its subtree. It
    // parses back into the same tree, whatever text this tree was parsed
    // from: groups without children keep their braces, counts other than 0
    // are written (negative ones too), a count of 0 is written before a
    // token that would otherwise read as a count (" 8"), and an empty leaf
    // that is the only child of a list or group is written as "0".
    std::string Describe() const;

  private:
    struct HeadOnly {};
    // Parses only the head (see ParseHead); the caller parses the children.
    Field(const char*& text, Field* parent, HeadOnly);

    // Parses the count, the token and, for a list, the placeholder; leaves
    // `text` after the opening bracket or brace, if any. Returns true when
    // the field opened one and its children are still to be parsed.
    bool ParseHead(const char*& text, Field* parentField);

    int32_t rowFieldStart = 0;
    int32_t count = 0;
    std::vector<std::unique_ptr<Field>> children;
    std::vector<Field*> rowFields;
    Field* parent = nullptr;
    std::string token;
    int32_t typeSeparator = 0;
    bool isList = false;
    // Written with braces, children or not.
    bool isGroup = false;
    // The level number: the root's is 1, any other field's is its parent's,
    // plus 1 for a list, minus its count. It decides whether a leaf with a
    // count joins its level's row properties.
    int64_t level = 1;
    // Set while parsing: the field opened a bracket or brace whose children
    // are still to be read.
    bool opened = false;
};

}  // namespace ravlin

#include "engine/field.h"

#include <limits>

namespace ravlin {

namespace {

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool EndsToken(char c) {
    return c == '\0' || c == ',' || c == '[' || c == ']' || c == '{' || c == '}';
}

// An optional decimal number: white space, a sign, digits. Without a digit
// nothing is consumed and the value is 0. The value saturates at the range
// of a 16-bit count.
int32_t ReadCount(const char*& text) {
    const char* p = text;
    while (IsSpace(*p)) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    if (!IsDigit(*p)) return 0;
    int32_t value = 0;
    const int32_t limit = negative ? -static_cast<int32_t>(std::numeric_limits<int16_t>::min())
                                   : std::numeric_limits<int16_t>::max();
    for (; IsDigit(*p); ++p) {
        value = value * 10 + (*p - '0');
        if (value > limit) value = limit;
    }
    text = p;
    return negative ? -value : value;
}

// Whether a token written without a count in front would itself be read as
// one: white space, a sign, then a digit.
bool StartsLikeACount(const std::string& token) {
    std::size_t i = 0;
    while (i < token.size() && IsSpace(token[i])) ++i;
    if (i < token.size() && (token[i] == '+' || token[i] == '-')) ++i;
    return i < token.size() && IsDigit(token[i]);
}

}  // namespace

Field::Field(const char*& text, Field* parentField) {
    if (!ParseHead(text, parentField)) return;

    // Children, without recursion: `open` holds the fields whose closing
    // character has not been consumed yet, innermost last.
    std::vector<Field*> open{this};
    while (!open.empty()) {
        Field* owner = open.back();
        owner->children.push_back(std::unique_ptr<Field>(new Field(text, owner, HeadOnly{})));
        Field* child = owner->children.back().get();
        if (child->opened) {
            open.push_back(child);
            continue;
        }
        // The child is complete. After each complete child one character is
        // consumed: a ',' starts the next child of the same field, anything
        // else closes it (']' and '}' alike), and the end of the text closes
        // every field still open.
        while (!open.empty()) {
            char next = *text;
            if (next != '\0') ++text;
            if (next == ',') break;
            open.pop_back();
        }
    }
}

Field::Field(const char*& text, Field* parentField, HeadOnly) {
    opened = ParseHead(text, parentField);
}

bool Field::ParseHead(const char*& text, Field* parentField) {
    parent = parentField ? parentField : this;
    count = ReadCount(text);

    // The level owner: walk outwards, each enclosing list using up one of
    // the count, until the count runs out or the root is reached.
    Field* owner = this;
    for (int32_t left = count;;) {
        if (owner->IsRoot()) break;
        if (owner->isList && --left < 0) break;
        owner = owner->parent;
    }
    rowFieldStart = static_cast<int32_t>(owner->rowFields.size());

    const char* start = text;
    while (!EndsToken(*text)) ++text;
    token.assign(start, text);
    auto colon = token.find(':');
    typeSeparator = static_cast<int32_t>(colon == std::string::npos ? token.size() : colon);

    if (*text != '[' && *text != '{') {
        int64_t limit = IsRoot() ? 1 : parent->level - count;
        if (count <= limit) owner->rowFields.push_back(this);
        return false;
    }

    isList = *text == '[';
    isGroup = !isList;
    ++text;
    level = IsRoot() ? 1 : parent->level + (isList ? 1 : 0) - count;

    if (isList) {
        // The placeholder, a leaf with count 1 and no token, claims this
        // list's place among the row properties of the level around it; the
        // list then takes that place. A root list has no level around it.
        std::size_t k = owner->rowFields.size();
        const char* one = "1";
        children.push_back(std::unique_ptr<Field>(new Field(one, this, HeadOnly{})));
        Field* placeholder = children.back().get();
        if (!IsRoot() && k < owner->rowFields.size() && owner->rowFields[k] == placeholder) {
            owner->rowFields[k] = this;
        }
    }

    if (*text == ']' || *text == '}') {
        ++text;  // written without children
        return false;
    }
    return true;
}

Field::~Field() {
    // Destroy the subtree from a work list rather than by recursion.
    std::vector<std::unique_ptr<Field>> doomed = std::move(children);
    while (!doomed.empty()) {
        std::unique_ptr<Field> field = std::move(doomed.back());
        doomed.pop_back();
        for (auto& child : field->children) doomed.push_back(std::move(child));
        field->children.clear();
    }
}

std::string Field::Name() const {
    return token.substr(0, static_cast<std::size_t>(typeSeparator));
}

std::string Field::Type() const {
    auto from = static_cast<std::size_t>(typeSeparator);
    if (from >= token.size()) return {};
    return token.substr(from + 1, kMaxTypeLength);
}

std::string Field::Describe() const {
    std::string text;
    struct Pending {
        const Field* field;
        std::size_t next;  // the next child to write
        std::size_t first;
    };
    std::vector<Pending> stack;

    // Writes a field's count and token and, when it has children, its
    // opening character and a stack entry for the rest. The text must parse
    // back into the same tree, or a file committed with it would be read
    // with its columns shifted: so every count but 0 is written (and 0 too
    // before a token that would read as a count), and a group without
    // children keeps its braces (bare, it would read as a leaf).
    auto begin = [&](const Field* field) {
        if (field->count != 0 || StartsLikeACount(field->token)) {
            text += std::to_string(field->count);
        }
        text += field->token;
        if (field->children.empty()) {
            if (field->isGroup) text += "{}";
            return;
        }
        std::size_t first = field->isList ? 1 : 0;
        stack.push_back({field, first, first});
    };

    begin(this);
    while (!stack.empty()) {
        Pending& top = stack.back();
        const Field* field = top.field;
        if (top.next < field->children.size()) {
            bool only = top.next == top.first && top.next + 1 == field->children.size();
            text += top.next == top.first ? (field->isList ? '[' : '{') : ',';
            const Field* child = field->children[top.next++].get();
            // An empty leaf as the only child would leave empty brackets,
            // which read as no child at all; its count of 0 marks it.
            if (only && child->token.empty() && child->count == 0 && child->children.empty() &&
                !child->isGroup) {
                text += '0';
            }
            begin(child);  // may invalidate `top`
            continue;
        }
        if (top.first >= field->children.size()) text += field->isList ? '[' : '{';
        text += field->isList ? ']' : '}';
        stack.pop_back();
    }
    return text;
}

}  // namespace ravlin

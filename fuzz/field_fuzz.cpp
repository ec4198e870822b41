// libFuzzer target: any text parses into a field tree, and the canonical
// text of that tree parses back into the same tree (every count, token and
// kind, and every level's row fields in order) and is its own canonical
// text. A commit rewrites a file's structure from Describe(), so any
// difference would shift the file's columns when it is read back.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/field.h"

namespace {

// The tree as text, without recursion (inputs may nest deeply).
std::string Shape(const ravlin::Field& root) {
    std::string shape;
    std::vector<std::pair<const ravlin::Field*, std::string>> pending{{&root, ""}};
    while (!pending.empty()) {
        auto [field, path] = pending.back();
        pending.pop_back();
        shape += path + " " + std::to_string(field->Count()) + "'" + field->Token() + "'" +
                 (field->IsList() ? "[" : "") + " rows";
        for (int32_t i = 0; i < field->NumRowFields(); ++i) {
            const ravlin::Field* row = field->RowField(i);
            // Identify the row field by its place among its parent's children.
            int32_t place = -1;
            if (!row->IsRoot()) {
                const ravlin::Field* up = row->Parent();
                for (int32_t c = 0; c < up->NumChildren(); ++c) {
                    if (up->Child(c) == row) place = c;
                }
            }
            shape += " " + std::to_string(place) + "'" + row->Token() + "'@" +
                     std::to_string(row->RowFieldStart());
        }
        shape += "\n";
        for (int32_t c = field->NumChildren() - 1; c >= 0; --c) {
            pending.emplace_back(field->Child(c), path + "." + std::to_string(c));
        }
    }
    return shape;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    const char* cursor = text.c_str();
    ravlin::Field first(cursor, nullptr);
    std::string described = first.Describe();
    const char* again = described.c_str();
    ravlin::Field second(again, nullptr);
    if (Shape(second) != Shape(first) || second.Describe() != described || *again != '\0') {
        std::fprintf(stderr, "the canonical text reads back differently\ntext: %s\ncanonical: %s\n",
                     text.c_str(), described.c_str());
        std::abort();
    }
    return 0;
}

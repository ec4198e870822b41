// Reads every view, row and value of a storage, the way a careless reader
// would: every property of every row, each through the getter of its type,
// nested views recursively. Used by the load fuzz target and by the test
// that replays its corpus, so both exercise the same reading code.
//
// DumpStorage returns what it read as text (one line per row, values in
// property order), so tests can compare two files value for value. The dump
// stops descending at kMaxDumpDepth and stops reading after kMaxDumpValues
// rows and values, so a file with absurd but legal row counts still
// finishes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/engine.h"

namespace ravlin::fuzzing {

constexpr int kMaxDumpDepth = 1000;
constexpr std::uint64_t kMaxDumpValues = 200000;

namespace detail {

inline void AppendEscaped(std::string& out, const std::uint8_t* bytes, std::uint32_t length) {
    static const char digits[] = "0123456789abcdef";
    for (std::uint32_t i = 0; i < length; ++i) {
        std::uint8_t c = bytes[i];
        if (c >= 0x20 && c < 0x7F && c != '\\' && c != '"') {
            out += static_cast<char>(c);
        } else {
            out += "\\x";
            out += digits[c >> 4];
            out += digits[c & 15];
        }
    }
}

inline void DumpView(const View& view, int depth, bool withStructure, std::uint64_t& budget,
                     std::string& out) {
    std::string indent(static_cast<std::size_t>(depth) * 2, ' ');
    // The structure text merges every nested row's structure, so it is read
    // for the top-level views only: per level it would cost depth squared.
    std::string structure = "view";
    if (withStructure && depth <= 1) {
        structure.clear();
        std::string text = view.Description();
        AppendEscaped(structure, reinterpret_cast<const std::uint8_t*>(text.data()),
                      static_cast<std::uint32_t>(text.size()));
    }
    out += indent + structure + " rows " + std::to_string(view.GetSize()) + "\n";
    if (depth >= kMaxDumpDepth) return;
    int properties = view.NumProperties();
    for (std::int32_t r = 0; r < view.GetSize(); ++r) {
        if (budget == 0) {
            out += indent + "...\n";
            return;
        }
        --budget;  // rows count too: a view may have many rows and no properties
        Row row = view[r];
        out += indent + "[" + std::to_string(r) + "]";
        for (int p = 0; p < properties; ++p) {
            Property property = view.NthProperty(p);
            // The root row's reserved "_" view is the engine's own and leads
            // back to the root: it is not data.
            if (depth == 0 && property.Name() == "_") continue;
            // A property without one of the six type letters holds no values.
            char type = property.Type();
            if (type == '\0' || std::strchr("IFDSBV", type) == nullptr) continue;
            if (budget == 0) {
                out += " ...\n";
                return;
            }
            --budget;
            ValueRef value = property(row);
            out += " " + property.Name() + "=";
            char number[64];
            switch (type) {
                case 'I':
                    out += std::to_string(value.GetInt());
                    break;
                case 'F':
                    std::snprintf(number, sizeof number, "%.9g", value.GetFloat());
                    out += number;
                    break;
                case 'D':
                    std::snprintf(number, sizeof number, "%.17g", value.GetDouble());
                    out += number;
                    break;
                case 'S': {
                    std::string text = value.GetString();
                    out += '"';
                    AppendEscaped(out, reinterpret_cast<const std::uint8_t*>(text.data()),
                                  static_cast<std::uint32_t>(text.size()));
                    out += '"';
                    break;
                }
                case 'B': {
                    ValueBuffer bytes;
                    value.GetBytes(bytes);
                    out += "b\"";
                    AppendEscaped(out, bytes.Data(), bytes.Length());
                    out += '"';
                    break;
                }
                case 'V': {
                    out += "\n";
                    DumpView(value.GetView(), depth + 1, withStructure, budget, out);
                    out += indent;
                    break;
                }
            }
        }
        out += "\n";
    }
}

}  // namespace detail

// Everything `storage` holds, as text; with `withStructure`, each top-level
// view's structure text too.
inline std::string DumpStorage(Storage& storage, bool withStructure = true) {
    std::string out;
    std::uint64_t budget = kMaxDumpValues;
    Row root = storage.RootRow();
    detail::DumpView(View(root.GetSequence()), 0, withStructure, budget, out);
    return out;
}

}  // namespace ravlin::fuzzing

// The commit check shared by the commit fuzz target and the corpus replay
// test: a file that the engine accepts read-write, with one value changed
// and committed, must read back exactly the values the storage held. The
// structure text may come back in its canonical form, and fields without a
// type letter, which hold nothing, may go; values may not.
#pragma once

#include <string>

#include "engine/engine.h"
#include "fuzz/read_everything.h"

namespace ravlin::fuzzing {

// Changes the first integer or string value found in a top-level view, so
// that the commit has a changed column to place.
inline void ChangeOneValue(Storage& storage) {
    View root(storage.RootRow().GetSequence());
    for (int v = 0; v < root.NumProperties(); ++v) {
        Property top = root.NthProperty(v);
        if (top.Type() != 'V' || top.Name() == "_") continue;
        View view = top(root[0]).GetView();
        if (view.GetSize() == 0) continue;
        for (int p = 0; p < view.NumProperties(); ++p) {
            Property property = view.NthProperty(p);
            if (property.Type() == 'I') {
                property(view[0]).SetInt(property(view[0]).GetInt() ^ 0x5A5A);
                return;
            }
            if (property.Type() == 'S') {
                property(view[0]).SetString(property(view[0]).GetString() + "+");
                return;
            }
        }
    }
}

// Opens the file at `path` read-write, changes one value, commits and
// reloads. Returns "" when all went as it should (a file refused as damaged
// when opened or read included), else what went wrong.
inline std::string CommitRoundTripFault(const std::string& path) {
    std::string expected;
    try {
        Storage storage(path.c_str(), 1);
        ChangeOneValue(storage);
        expected = DumpStorage(storage, false);
        try {
            storage.Commit();
        } catch (const FileException& error) {
            return std::string("the commit of a loaded file failed: ") + error.what();
        }
        if (DumpStorage(storage, false) != expected) return "the storage changed as it committed";
    } catch (const FileException&) {
        return "";  // refused when opened, or a lazily read column was damaged
    }
    try {
        Storage reloaded(path.c_str(), 0);
        std::string actual = DumpStorage(reloaded, false);
        if (actual != expected) {
            return "the reloaded file differs\n--- expected\n" + expected + "\n--- actual\n" +
                   actual;
        }
    } catch (const FileException& error) {
        return std::string("the committed file does not load: ") + error.what();
    }
    return "";
}

}  // namespace ravlin::fuzzing

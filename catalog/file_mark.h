// The file mark: the first two bytes of every storage file, "JL" or "LJ"
// (the byte order it was written in). A file that is not empty and lacks it
// was not written by the engine (a text file, notes, anything else), so
// nothing may treat it as an empty catalog or an empty index and write over
// it. Pure reads; safe on any thread.
#pragma once

#include <string>

namespace ravlin {

enum class FileMark {
    empty,       // a file of no bytes: a storage not yet written
    present,     // begins with "JL" or "LJ"
    absent,      // not empty, and begins with something else
    unreadable,  // the first bytes could not be read
};

// The mark of the open file (read at offset 0; the file position is kept).
FileMark ReadFileMark(int descriptor);

// Whether path, its symbolic links followed, is a regular file that carries
// the mark (a catalog or an index). False for anything else, a missing
// file included.
bool HoldsStorageFile(const std::string& path);

}  // namespace ravlin

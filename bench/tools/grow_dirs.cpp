// grow_dirs: makes the crafted catalog of the memory benchmark: an existing
// catalog whose "dirs" view is grown to ROWS rows, the new ones empty (no
// name, parent 0, no files). Four million of them take about 4 MB.
//
//   grow_dirs CATALOG.rvc ROWS
//
// Exit status 1 on any error.
#include <cstdio>
#include <cstdlib>

#include "engine/engine.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: grow_dirs CATALOG.rvc ROWS\n");
        return 1;
    }
    try {
        ravlin::Storage storage(argv[1], ravlin::Storage::kReadWrite);
        ravlin::View dirs = storage.ViewRef("dirs").GetView();
        dirs.SetSize(static_cast<int32_t>(std::atol(argv[2])));
        storage.Commit();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "grow_dirs: %s\n", error.what());
        return 1;
    }
    return 0;
}

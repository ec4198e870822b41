// Catalog views built in memory for tests: a "dirs" view from a list of
// directories with their files, and an "info" view from its eight rows.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "catalog/catalog.h"
#include "engine/engine.h"
#include "text/dos_date.h"

namespace ravlin::test {

inline uint16_t Dos(int year, int month, int day) {
    return DosDate{year, month, day}.Pack();
}

struct FileRow {
    std::string name;
    uint64_t size = 0;
    uint16_t date = 0;
};

struct DirRow {
    std::string name;
    int32_t parent = 0;
    std::vector<FileRow> files;
};

// Rows in the given order (row 0 the root); files stored as given, with
// "size2g" only on files of 2 GiB or more.
inline View BuildDirs(const std::vector<DirRow>& directories) {
    const CatalogProperties& p = Props();
    View dirs;
    dirs.SetSize(static_cast<int32_t>(directories.size()));
    for (std::size_t d = 0; d < directories.size(); ++d) {
        const Row row = dirs[static_cast<int32_t>(d)];
        p.name(row).SetString(directories[d].name);
        if (d > 0) p.parent(row).SetInt(directories[d].parent);
    }
    // Files after every name and parent, as the scanner stores them, so the
    // structure reads dirs[name:S,parent:I,files[...]].
    for (std::size_t d = 0; d < directories.size(); ++d) {
        const Row row = dirs[static_cast<int32_t>(d)];
        if (directories[d].files.empty()) continue;
        View files;
        files.SetSize(static_cast<int32_t>(directories[d].files.size()));
        for (std::size_t f = 0; f < directories[d].files.size(); ++f) {
            const FileRow& wanted = directories[d].files[f];
            const Row file = files[static_cast<int32_t>(f)];
            p.name(file).SetString(wanted.name);
            p.size(file).SetInt(static_cast<int32_t>(static_cast<uint32_t>(wanted.size)));
            p.date(file).SetInt(wanted.date);
        }
        for (std::size_t f = 0; f < directories[d].files.size(); ++f) {
            if (directories[d].files[f].size >> 31)
                p.size2g(files[static_cast<int32_t>(f)])
                    .SetInt(static_cast<int32_t>(directories[d].files[f].size >> 31));
        }
        p.files(row).SetView(files);
    }
    return dirs;
}

inline View BuildInfo(const std::vector<std::pair<int32_t, std::string>>& rows) {
    static const IntProperty i("i");
    static const StringProperty s("s");
    View info;
    info.SetSize(static_cast<int32_t>(rows.size()));
    for (std::size_t r = 0; r < rows.size(); ++r) {
        i(info[static_cast<int32_t>(r)]).SetInt(rows[r].first);
        s(info[static_cast<int32_t>(r)]).SetString(rows[r].second);
    }
    return info;
}

// The whole-drive catalog of the fixture DISK1.rvc, in memory.
inline CatalogViews Disk1Views() {
    CatalogViews views;
    views.dirs = BuildDirs({
        {"C:",
         0,
         {{"AUTOEXEC.BAT", 412, Dos(1997, 3, 7)},
          {"CONFIG.SYS", 230, Dos(1997, 3, 7)},
          {"IO.SYS", 40566, Dos(1995, 8, 24)}}},
        {"DOS", 0, {{"EDIT.COM", 413, Dos(1994, 5, 31)}, {"MEM.EXE", 32150, Dos(1994, 5, 31)}}},
        {"WINDOWS",
         0,
         {{"SYSTEM.INI", 2016, Dos(1997, 11, 2)}, {"WIN.INI", 4120, Dos(1997, 12, 31)}}},
        {"GAMES", 0, {}},
        {"SYSTEM",
         2,
         {{"GDI.EXE", 220800, Dos(1995, 7, 11)}, {"USER.EXE", 264016, Dos(1995, 7, 11)}}},
    });
    views.info = BuildInfo({{8, "C:\\"},
                            {512, "DATA"},
                            {1000, "FAT"},
                            {2000, ""},
                            {3, ""},
                            {439041101, ""},
                            {12, ""},
                            {0, ""}});
    return views;
}

}  // namespace ravlin::test

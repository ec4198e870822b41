// The catalog index "ravlin.dat". See catalog_index.h.
#include "catalog/catalog_index.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "catalog/file_mark.h"
#include "platform/posix/file_replacement.h"
#include "text/path.h"

namespace ravlin {

namespace {

// Renames a damaged index out of the way without overwriting an earlier
// one: ravlin.dat.damaged, then ravlin.dat.damaged.1, .2, ...
std::string RenameDamaged(const std::string& path) {
    // Tries at most 1000 names, from ravlin.dat.damaged to ravlin.dat.damaged.999.
    for (int n = 0; n < 1000; ++n) {
        std::string target = path + ".damaged";
        if (n > 0) target.append(".").append(std::to_string(n));
        // RENAME_NOREPLACE makes the kernel refuse an existing target in the same step as the
        // rename, so no other process can slip a file in between a check and the rename.
        if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
            return target;
        // Only a taken name is worth another number; any other error, such as a directory that
        // cannot be written, would meet the next name as well.
        if (errno != EEXIST) break;
    }
    // An empty result means the damaged file is still in place; the constructor then raises the
    // original error rather than start a new index over it.
    return std::string();
}

// The directory as the user knows it: "." is the current directory's path.
std::string ShownDirectory(const std::string& directory) {
    if (!directory.empty() && directory != ".") return directory;
    char buffer[4096];
    return ::getcwd(buffer, sizeof buffer) != nullptr ? std::string(buffer) : std::string(".");
}

// The cause alone is not enough: a read-only file system (EROFS) or a refused permission may show
// only in the system error code, so both are looked at.
bool IsWriteRefusal(const FileException& error) {
    const int e = error.osError();
    return error.cause() == FileException::Cause::accessDenied || e == EROFS || e == EACCES ||
           e == EPERM;
}

}  // namespace

// Makes up to two attempts to open the index. The second runs only after a damaged file was
// renamed away, and then meets a free name. Every other outcome ends the loop: storage_ is set,
// readOnly_ is set, or the error is raised. The order of the tests in the handler matters, since
// the damaged cases must be settled before the general write refusal.
CatalogIndex::CatalogIndex(const std::string& directory, IndexOpening opening)
    : directory_(directory) {
    const std::string path = JoinPath(directory, kIndexFileName);
    const std::string inMemory = "; the catalog index is kept in memory for this run";
    // Both the file and its directory must be writable. If either is not, readOnly_ keeps the loop
    // below from running at all, so the index stays in memory and notice_ stays empty.
    if (opening == IndexOpening::kExistingOnly &&
        (::access(path.c_str(), W_OK) != 0 ||
         ::access(directory.empty() ? "." : directory.c_str(), W_OK) != 0)) {
        readOnly_ = true;
    }
    for (int attempt = 0; attempt < 2 && !storage_ && !readOnly_; ++attempt) {
        struct stat st;
        // A directory of that name is neither damaged nor refused for writing, so it is sorted out
        // before anything tries to open it or rename it.
        if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            notice_ = path + " is a directory, not a catalog index" + inMemory;
            readOnly_ = true;
            break;
        }
        // A link that another user could have set (a directory that others
        // may write) is not followed, not even to read what it points to.
        try {
            ResolveWriteTarget(path);
        } catch (const FileException& error) {
            notice_ = error.what() + inMemory;
            readOnly_ = true;
            break;
        }
        try {
            bool created = false;
            const int descriptor = OpenForUpdate(path, &created);
            // Whatever does not carry the mark is somebody's file, never an
            // empty index to write over.
            if (ReadFileMark(descriptor) == FileMark::absent) {
                ::close(descriptor);
                throw FileException(FileException::Cause::damaged, 0, path,
                                    "it does not begin with the mark of a catalog index");
            }
            storage_ = std::make_unique<Storage>(descriptor, path.c_str(), Storage::kReadWrite);
        } catch (const FileException& error) {
            // With kExistingOnly the damaged file is left where it is: renaming it and starting a
            // new one would change a directory that was only to be shown.
            if (error.cause() == FileException::Cause::damaged &&
                opening == IndexOpening::kExistingOnly) {
                notice_ = std::string(error.what()) + inMemory;
                readOnly_ = true;
                break;
            }
            // Damage on the second attempt falls through to the throw further down, so a file that
            // keeps coming back damaged cannot cause a chain of renames.
            if (error.cause() == FileException::Cause::damaged && attempt == 0) {
                const std::string renamed = RenameDamaged(path);
                if (renamed.empty()) throw;
                notice_ = std::string(error.what()) + "; it was renamed to " + renamed +
                          " and a new index started";
                continue;
            }
            // ENOENT also results when the directory itself is missing. Only when stat finds the
            // directory is this the milder case that goes on in memory; a missing directory is
            // raised to the caller.
            if (error.osError() == ENOENT &&
                ::stat(directory.empty() ? "." : directory.c_str(), &st) == 0) {
                // The directory is there but takes no new files (/proc).
                notice_ = path + " cannot be created in " + ShownDirectory(directory) +
                          ", which takes no new files" + inMemory;
                readOnly_ = true;
                break;
            }
            // A busy index, held by another process, is treated like one that cannot be written:
            // its rows are read if possible and the run goes on without saving.
            if (!IsWriteRefusal(error) && error.cause() != FileException::Cause::busy) throw;
            // A directory that cannot be written (a CD): read what is there,
            // keep changes in memory for this run.
            notice_ = "cannot write " + path + " (" + error.what() + ")" + inMemory;
            readOnly_ = true;
            // The file may be absent, as on a CD without an index; then storage_ stays null and
            // the views start empty. The same happens when the file cannot be read either.
            if (::stat(path.c_str(), &st) == 0) {
                try {
                    storage_ = std::make_unique<Storage>(path.c_str(), 0);
                } catch (const FileException&) {
                    storage_.reset();
                }
            }
        }
    }
    if (storage_) {
        cats_ = storage_->GetAs(kCatsDescription);
        prefs_ = storage_->GetAs(kPrefsDescription);
    }
    // Rows 0 to 2 are addressed directly by Placement and DialogSize, so they must exist even in a
    // new index or one without a storage.
    prefs_.SetSize(5);
}

CatalogIndex::~CatalogIndex() = default;

// Looks for the exact spelling in all rows before it accepts another letter case, so a looser
// match in an early row cannot hide the exact one further down.
int32_t CatalogIndex::FindCatalogRow(const std::string& name) const {
    static const StringProperty nameProperty("name");
    const int32_t rows = cats_.GetSize();
    for (int32_t row = 0; row < rows; ++row) {
        if (nameProperty(cats_[row]).GetString() == name) return row;
    }
    // A row spelt in another letter case ("disk1" for DISK1.RVC) is this
    // catalog's only while no catalog file has the row's own spelling: a.rvc
    // and A.rvc each keep a row of their own.
    for (int32_t row = 0; row < rows; ++row) {
        const std::string rowName = nameProperty(cats_[row]).GetString();
        if (CompareNoCase(rowName, name) != 0) continue;
        struct stat st;
        const std::string file = JoinPath(directory_, rowName + kCatalogExtension);
        // For the name DISK1, a row "disk1" is taken when there is no regular file of the row's
        // own spelling. If there is one, the row is passed over and the search may end with -1,
        // upon which the callers append a row.
        if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return row;
    }
    return -1;
}

// The stored stamp is handed to StampCatalog, which reads the catalog only when the file's stamp
// differs. An empty result means unchanged or not found, and the row stays as it was. If reading
// raises an exception, the row has not been touched, so its old stamp makes the next call try
// again.
int32_t CatalogIndex::RefreshCatalogRow(std::string& name) {
    static const StringProperty nameProperty("name");
    static const IntProperty size("size");
    static const IntProperty free("free");
    static const IntProperty date("date");
    int32_t row = FindCatalogRow(name);
    if (row < 0) row = cats_.Add(nameProperty[name.c_str()]);
    const uint32_t stampValue = static_cast<uint32_t>(date(cats_[row]).GetInt());
    CatalogStamp stamp;
    stamp.fileDate = static_cast<uint16_t>(stampValue >> 16);
    stamp.fileTime = static_cast<uint16_t>(stampValue & 0xFFFF);
    stamp.freeKilobytes = static_cast<uint32_t>(free(cats_[row]).GetInt());
    stamp.sizeKilobytes = static_cast<uint32_t>(size(cats_[row]).GetInt());
    if (!StampCatalog(name, &stamp, directory_).empty()) {
        const Row r = cats_[row];
        nameProperty(r).SetString(name);
        // The date goes in the high half: date 0x5821 and time 0x6000 are stored as 0x58216000.
        // The unpacking above relies on the same layout.
        date(r).SetInt(static_cast<int32_t>((uint32_t{stamp.fileDate} << 16) | stamp.fileTime));
        free(r).SetInt(static_cast<int32_t>(stamp.freeKilobytes));
        size(r).SetInt(static_cast<int32_t>(stamp.sizeKilobytes));
    }
    return row;
}

CatalogFigures CatalogIndex::RefreshCatalog(std::string& name) {
    static const IntProperty date("date");
    const int32_t row = RefreshCatalogRow(name);
    CatalogFigures figures;
    figures.kilobytes = RowKilobytes(row);
    figures.stamp = static_cast<uint32_t>(date(cats_[row]).GetInt());
    return figures;
}

// The stamp is read first because that also rewrites name to the file's own spelling, which the
// row search and the stored name then use. When it fails, no row has been added or changed.
int32_t CatalogIndex::RecordWrittenCatalog(std::string& name, const View& dirs, const View& info) {
    static const StringProperty nameProperty("name");
    static const IntProperty size("size");
    static const IntProperty free("free");
    static const IntProperty date("date");
    CatalogStamp stamp;
    if (!ReadCatalogFileStamp(name, &stamp.fileDate, &stamp.fileTime, directory_)) return -1;
    const VolumeKilobytes k = ComputeVolumeKilobytes(info, dirs);
    constexpr uint64_t kMax = UINT32_MAX;
    int32_t row = FindCatalogRow(name);
    if (row < 0) row = cats_.Add(nameProperty[name.c_str()]);
    const Row r = cats_[row];
    nameProperty(r).SetString(name);
    date(r).SetInt(static_cast<int32_t>((uint32_t{stamp.fileDate} << 16) | stamp.fileTime));
    // Figures above 2^32-1 are held at that value, which RowKilobytes takes as the sign to compute
    // the real one.
    free(r).SetInt(static_cast<int32_t>(static_cast<uint32_t>(std::min(k.freeKilobytes, kMax))));
    size(r).SetInt(static_cast<int32_t>(static_cast<uint32_t>(std::min(k.sizeKilobytes, kMax))));
    return row;
}

VolumeKilobytes CatalogIndex::RowKilobytes(int32_t row) {
    static const StringProperty nameProperty("name");
    static const IntProperty size("size");
    static const IntProperty free("free");
    static const IntProperty date("date");
    const Row r = cats_[row];
    VolumeKilobytes k{static_cast<uint32_t>(free(r).GetInt()),
                      static_cast<uint32_t>(size(r).GetInt())};
    if (k.freeKilobytes != UINT32_MAX && k.sizeKilobytes != UINT32_MAX) return k;
    const std::string name = nameProperty(r).GetString();
    // The stamp is part of the key, so a catalog written again under the same name misses the old
    // entry and is computed afresh.
    const auto key = std::make_pair(name, date(r).GetInt());
    const auto cached = largeVolumes_.find(key);
    if (cached != largeVolumes_.end()) return cached->second;
    // If the catalog file is gone, the capped figures from the row are kept and cached as they
    // are.
    if (const auto file = FindCatalogFile(name, directory_)) {
        const CatalogViews views = ReadCatalogViews(JoinPath(directory_, *file));
        k = ComputeVolumeKilobytes(views.info, views.dirs);
    }
    largeVolumes_[key] = k;
    return k;
}

void CatalogIndex::RemoveStaleRows(const std::vector<std::string>& catalogFiles) {
    static const StringProperty nameProperty("name");
    // The names are copied before any removal. Walking from the last row down keeps rowNames[row]
    // in step with cats_, since a removal only shifts rows already visited.
    std::vector<std::string> rowNames;
    for (int32_t row = 0; row < cats_.GetSize(); ++row)
        rowNames.push_back(nameProperty(cats_[row]).GetString());
    auto hasRow = [&](const std::string& name) {
        return std::find(rowNames.begin(), rowNames.end(), name) != rowNames.end();
    };
    for (int32_t row = cats_.GetSize() - 1; row >= 0; --row) {
        const std::string file = rowNames[row] + kCatalogExtension;
        // A row belongs to the file of its exact name, else to one that
        // differs in letter case only and has no row of its own spelling.
        bool present = false;
        for (const std::string& listed : catalogFiles) {
            // With the rows "a" and "A" and only A.rvc listed, row "a" is dropped because "A" has
            // a row of its own. With the row "a" alone, it is kept for A.rvc.
            if (listed == file ||
                (CompareNoCase(listed, file) == 0 && !hasRow(CatalogBaseName(listed)))) {
                present = true;
                break;
            }
        }
        if (!present) cats_.RemoveAt(row);
    }
}

std::string CatalogIndex::Placement() const {
    static const BytesProperty block("b");
    ValueBuffer bytes;
    block(prefs_[0]).GetBytes(bytes);
    return std::string(reinterpret_cast<const char*>(bytes.Data()), bytes.Length());
}

void CatalogIndex::SetPlacement(std::string_view bytes) {
    static const BytesProperty block("b");
    block(prefs_[0]).SetBytes(ValueBuffer(bytes.data(), static_cast<uint32_t>(bytes.size()), true));
}

std::pair<int, int> CatalogIndex::DialogSize(Dialog dialog) const {
    static const IntProperty packed("i");
    // Going through unsigned keeps the shift from spreading a sign bit into the width. The
    // enumerator's value is the prefs row.
    const auto value = static_cast<uint32_t>(packed(prefs_[static_cast<int32_t>(dialog)]).GetInt());
    return {static_cast<int>(value >> 16), static_cast<int>(value & 0xFFFF)};
}

void CatalogIndex::SetDialogSize(Dialog dialog, std::pair<int, int> size) {
    static const IntProperty packed("i");
    // The limit of 0x7FFF keeps each half in its own 16 bits and the packed value positive: 800 by
    // 600 becomes 800 * 65536 + 600 = 52429400.
    const auto clamp = [](int pixels) {
        return static_cast<uint32_t>(std::clamp(pixels, 0, 0x7FFF));
    };
    packed(prefs_[static_cast<int32_t>(dialog)])
        .SetInt(static_cast<int32_t>(clamp(size.first) << 16 | clamp(size.second)));
}

bool CatalogIndex::Commit(std::string* why) {
    // This test must come first: storage_ may be null here, or open for reading only.
    if (InMemory()) {
        if (why) *why = "the index is kept in memory for this run";
        return false;
    }
    try {
        storage_->Commit();
    } catch (const FileException& error) {
        // Only these two causes are passing conflicts with another process, which the caller
        // reports before going on; a real write error is raised.
        if (error.cause() != FileException::Cause::busy &&
            error.cause() != FileException::Cause::changedOnDisk)
            throw;
        if (why) *why = error.what();
        return false;
    }
    return true;
}

}  // namespace ravlin

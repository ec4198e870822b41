// The crash recorder and its stand-ins for the C library's calls. See
// crash_recorder.h.
#include "engine/tests/crash_recorder.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <random>
#include <set>
#include <sstream>

namespace ravlin::test {

namespace {

CrashRecorder* active = nullptr;

// Followed compares directory_ with paths read from /proc, which are already resolved, so a
// directory reached through a symbolic link must be resolved here too. If that fails, the path is
// kept as given.
std::string RealPath(const std::string& path) {
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : path;
}

// A file that cannot be opened reads as empty.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Writes bytes over content as pwrite would on a file. A gap is filled with zeros: "ab" at offset
// 6 of a 4-byte content gives 8 bytes, with bytes 4 and 5 zero.
void Apply(std::string& content, int64_t offset, const std::string& bytes) {
    const std::size_t at = static_cast<std::size_t>(offset);
    if (content.size() < at + bytes.size()) content.resize(at + bytes.size(), '\0');
    content.replace(at, bytes.size(), bytes);
}

// What a lost write may leave instead of its bytes.
void ApplyGarbage(std::string& content, int64_t offset, std::size_t n, uint32_t seed) {
    std::string garbage(n, '\0');
    // A seed of 0 would be taken as 1 by minstd_rand, so adding 1 keeps seeds 0 and 1 apart. The
    // same seed gives the same garbage on every run.
    std::minstd_rand random(seed + 1);
    for (char& c : garbage) c = static_cast<char>(random() & 0xFF);
    Apply(content, offset, garbage);
}

// The regular files directly inside directory, by name, with their inodes.
std::map<std::string, uint64_t> RegularFiles(const std::string& directory) {
    std::map<std::string, uint64_t> names;
    DIR* dir = ::opendir(directory.c_str());
    // A directory that cannot be opened counts as one without files.
    if (dir == nullptr) return names;
    while (const dirent* entry = ::readdir(dir)) {
        struct stat st;
        const std::string path = directory + "/" + entry->d_name;
        // lstat does not follow symbolic links, so they are left out, as are "." and "..", which
        // are directories.
        if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            names[entry->d_name] = st.st_ino;
    }
    ::closedir(dir);
    return names;
}

// A write that lies within one 512-byte sector reaches the disk whole or
// not at all: disks write a sector atomically, and the 8-byte header of a
// storage relies on it.
bool WithinOneSector(int64_t offset, std::size_t n) {
    // The last byte is at offset + n - 1. Eight bytes at 504 end at 511, in sector 0 with their
    // start, so the result is true; eight bytes at 508 end at 515, in sector 1, so it is false.
    return n <= 512 && offset / 512 == (offset + static_cast<int64_t>(n) - 1) / 512;
}

}  // namespace

// Takes the starting state that Replay builds every crash from. Contents are kept by inode rather
// than by name, so that they stay with a file when it is renamed.
CrashRecorder::CrashRecorder(const std::string& directory) : directory_(RealPath(directory)) {
    struct stat st;
    if (::stat(directory_.c_str(), &st) == 0) device_ = st.st_dev;
    initialNames_ = ListNames();
    for (const auto& [name, inode] : initialNames_)
        initialContents_[inode] = ReadFile(directory_ + "/" + name);
    active = this;
}

// After Stop the pointer may already be null or belong to a later recorder, which must not be
// cleared.
CrashRecorder::~CrashRecorder() {
    if (active == this) active = nullptr;
}

// Must run before Replay, which takes the names for the cut after the last step from finalNames_.
// A second call returns early and keeps the names of the first.
void CrashRecorder::Stop() {
    if (!recording_) return;
    finalNames_ = ListNames();
    recording_ = false;
    if (active == this) active = nullptr;
}

// Truncations count as writes, and file and directory syncs both as syncs. Renames are in neither
// count.
int CrashRecorder::Count(bool syncs) const {
    int n = 0;
    for (const Operation& op : operations_) {
        const bool sync = op.kind == Operation::syncFile || op.kind == Operation::syncDirectory;
        const bool write = op.kind == Operation::write || op.kind == Operation::truncate;
        n += syncs ? sync : write;
    }
    return n;
}

std::map<std::string, uint64_t> CrashRecorder::ListNames() const {
    return RegularFiles(directory_);
}

// Decides whether a descriptor belongs to the recorded directory. fstat gives the inode but not
// where the file lies, so the path comes from the /proc/self/fd link. On success, inode 0 stands
// for the directory itself; callers must not use the inode after a false result.
bool CrashRecorder::Followed(int fd, uint64_t* inode) {
    struct stat st;
    if (!recording_ || ::fstat(fd, &st) != 0 || st.st_dev != device_) return false;
    char link[PATH_MAX];
    const std::string proc = "/proc/self/fd/" + std::to_string(fd);
    // readlink adds no terminating zero, so the path is built from the returned length.
    const ssize_t n = ::readlink(proc.c_str(), link, sizeof link - 1);
    if (n <= 0) return false;
    const std::string path(link, static_cast<std::size_t>(n));
    if (S_ISDIR(st.st_mode)) {
        *inode = 0;
        return path == directory_;
    }
    const std::size_t slash = path.rfind('/');
    // Only direct children pass: for the directory /tmp/d, /tmp/d/a is followed and /tmp/d/sub/a
    // is not, as its parent is /tmp/d/sub.
    if (!S_ISREG(st.st_mode) || slash == std::string::npos || path.substr(0, slash) != directory_)
        return false;
    *inode = st.st_ino;
    return true;
}

void CrashRecorder::NoteWrite(int fd, const void* bytes, std::size_t n, int64_t offset) {
    uint64_t inode;
    if (!Followed(fd, &inode) || inode == 0) return;
    // The bytes are copied because the caller may reuse its buffer, while Replay needs them later.
    operations_.push_back({Operation::write, inode, offset,
                           std::string(static_cast<const char*>(bytes), n), ListNames()});
}

void CrashRecorder::NoteTruncate(int fd, int64_t length) {
    uint64_t inode;
    if (!Followed(fd, &inode) || inode == 0) return;
    // The new length travels in the offset field, where Replay reads it for this kind.
    operations_.push_back({Operation::truncate, inode, length, {}, ListNames()});
}

// Unlike the other notes, this one keeps inode 0: a sync of the directory is what makes names
// durable in Replay.
void CrashRecorder::NoteSync(int fd) {
    uint64_t inode;
    if (!Followed(fd, &inode)) return;
    operations_.push_back(
        {inode == 0 ? Operation::syncDirectory : Operation::syncFile, inode, 0, {}, ListNames()});
}

void CrashRecorder::NoteRename() {
    // No path is checked, so a rename elsewhere is noted as well; it only adds a cut with the
    // names as they stand.
    if (recording_) operations_.push_back({Operation::rename, 0, 0, {}, ListNames()});
}

// Each cut rebuilds the disk from the initial state by walking the steps before it, then combines
// the surviving writes, both sets of names and both kinds of loss, and hands each new state to
// check.
int CrashRecorder::Replay(const std::string& scratch,
                          const std::function<void(const std::string& dir, bool finished,
                                                   const std::string& what)>& check) const {
    std::set<std::size_t> seen;
    std::hash<std::string> hash;
    int checked = 0;
    const std::size_t count = operations_.size();
    for (std::size_t cut = 0; cut <= count; ++cut) {
        const bool finished = cut == count;
        if (!finished) {
            const Operation::Kind kind = operations_[cut].kind;
            // No cut is made here: the contents it would leave come up at the next sync, rename or
            // end as the case where this write is lost.
            if (kind == Operation::write || kind == Operation::truncate) continue;
        }
        // What the disk holds for sure at this cut, and what may be lost.
        std::map<uint64_t, std::string> durable = initialContents_;
        // Kept per inode because a file sync settles that file alone. After writes to A and B and
        // a sync of A, only B's write is still pending.
        std::map<uint64_t, std::vector<const Operation*>> pending;
        std::map<std::string, uint64_t> durableNames = initialNames_;
        for (std::size_t i = 0; i < cut; ++i) {
            const Operation& op = operations_[i];
            switch (op.kind) {
                case Operation::write:
                case Operation::truncate:
                    pending[op.inode].push_back(&op);
                    break;
                case Operation::syncFile:
                    // Replayed in recorded order, so that later writes overlay earlier ones and a
                    // truncation cuts only what came before it.
                    for (const Operation* done : pending[op.inode]) {
                        std::string& content = durable[op.inode];
                        if (done->kind == Operation::write)
                            Apply(content, done->offset, done->bytes);
                        else
                            content.resize(static_cast<std::size_t>(done->offset), '\0');
                    }
                    pending.erase(op.inode);
                    break;
                case Operation::syncDirectory:
                    // The whole set of names is replaced, so creations, renames and removals up to
                    // this sync become durable together.
                    durableNames = op.names;
                    break;
                // Nothing becomes durable here. The new name shows in the names noted with the
                // next step, or in finalNames_.
                case Operation::rename:
                    break;
            }
        }
        std::vector<const Operation*> lossy;
        for (const auto& [inode, ops] : pending) lossy.insert(lossy.end(), ops.begin(), ops.end());
        // The pointers all lead into operations_, a vector that does not change here, so address
        // order is recording order. The loop above had grouped them by inode.
        std::sort(lossy.begin(), lossy.end());  // in the order they happened
        const std::map<std::string, uint64_t>& currentNames =
            finished ? finalNames_ : operations_[cut].names;

        std::vector<uint64_t> masks;
        // Bit k of a mask says whether lossy[k] survives. Three pending writes give masks 0 to 7,
        // and mask 5 (binary 101) keeps the first and third. Twelve give 4,096 masks, the same
        // number as the random branch.
        if (lossy.size() <= 12) {
            for (uint64_t m = 0; m < (uint64_t{1} << lossy.size()); ++m) masks.push_back(m);
        } else {
            // Seeding from the cut makes a failing state come up again on the next run. The masks
            // that keep and lose the most are put in first rather than left to chance.
            std::mt19937_64 random(cut + 1);
            masks.push_back(~uint64_t{0});
            masks.push_back(0);
            while (masks.size() < 4096) masks.push_back(random());
        }
        const std::map<std::string, uint64_t>* choices[] = {&durableNames, &currentNames};
        for (const std::map<std::string, uint64_t>* names : choices) {
            for (uint64_t mask : masks) {
                // Both passes give the same state when no lost write can turn to garbage; the seen
                // set drops the repeat.
                for (int garbage = 0; garbage < 2; ++garbage) {
                    std::map<uint64_t, std::string> contents = durable;
                    for (std::size_t k = 0; k < lossy.size(); ++k) {
                        const Operation& op = *lossy[k];
                        // Shifting a 64-bit mask by 64 or more is undefined, so k is tested first;
                        // writes from the 65th on count as lost.
                        const bool survives = k < 64 && ((mask >> k) & 1) != 0;
                        // A file created during the recording and never synced has no entry yet,
                        // and starts out empty here.
                        std::string& content = contents[op.inode];
                        if (survives && op.kind == Operation::write) {
                            Apply(content, op.offset, op.bytes);
                        } else if (survives) {
                            content.resize(static_cast<std::size_t>(op.offset), '\0');
                        } else if (garbage && op.kind == Operation::write &&
                                   !WithinOneSector(op.offset, op.bytes.size())) {
                            ApplyGarbage(content, op.offset, op.bytes.size(),
                                         static_cast<uint32_t>(k + 31 * cut));
                        }
                    }
                    // The same files after the work ended are checked again:
                    // then only the new state will do.
                    std::string state(finished ? "finished" : "during");
                    // Only files that have a name in this choice belong to the state; contents of
                    // other inodes do not make it differ. The zero bytes keep a name and its
                    // contents from running together.
                    for (const auto& [name, inode] : *names) {
                        state += name;
                        state += '\0';
                        state += contents[inode];
                        state += '\0';
                    }
                    if (!seen.insert(hash(state)).second) continue;
                    // The state's files, and nothing else, in scratch.
                    for (const auto& [name, inode] : RegularFiles(scratch)) {
                        (void)inode;
                        ::unlink((scratch + "/" + name).c_str());
                    }
                    for (const auto& [name, inode] : *names) {
                        // The temporary stream is closed at the end of this statement, so check
                        // finds the file fully written.
                        std::ofstream(scratch + "/" + name, std::ios::binary) << contents[inode];
                    }
                    ++checked;
                    char what[160];
                    std::snprintf(what, sizeof what,
                                  "cut before step %zu of %zu; of %zu unsynced writes kept %llx, "
                                  "the lost ones %s; names as %s",
                                  cut, count, lossy.size(), static_cast<unsigned long long>(mask),
                                  garbage ? "garbage" : "as they were",
                                  names == &durableNames ? "last synced" : "now");
                    check(scratch, finished, what);
                }
            }
        }
    }
    return checked;
}

}  // namespace ravlin::test

// ---------------------------------------------------------------------------
// Stand-ins for the C library's calls: each passes the call on to the next
// definition (the C library's, or a sanitizer's in front of it) and tells
// the active recorder what happened.

namespace {

template <typename F>
F Next(const char* name) {
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

ssize_t pwrite(int fd, const void* buffer, size_t n, off_t offset) {
    static const auto next = Next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
    const ssize_t written = next(fd, buffer, n, offset);
    // Only what the call reports as written is noted: a short write is recorded with its shorter
    // length, a failed one not at all.
    if (written > 0 && ravlin::test::active != nullptr)
        ravlin::test::active->NoteWrite(fd, buffer, static_cast<std::size_t>(written), offset);
    return written;
}

ssize_t pwrite64(int fd, const void* buffer, size_t n, off64_t offset) {
    static const auto next = Next<ssize_t (*)(int, const void*, size_t, off64_t)>("pwrite64");
    const ssize_t written = next(fd, buffer, n, offset);
    if (written > 0 && ravlin::test::active != nullptr)
        ravlin::test::active->NoteWrite(fd, buffer, static_cast<std::size_t>(written), offset);
    return written;
}

// noexcept agrees with glibc's declaration of this function.
int ftruncate(int fd, off_t length) noexcept {
    static const auto next = Next<int (*)(int, off_t)>("ftruncate");
    const int result = next(fd, length);
    if (result == 0 && ravlin::test::active != nullptr)
        ravlin::test::active->NoteTruncate(fd, length);
    return result;
}

int ftruncate64(int fd, off64_t length) noexcept {
    static const auto next = Next<int (*)(int, off64_t)>("ftruncate64");
    const int result = next(fd, length);
    if (result == 0 && ravlin::test::active != nullptr)
        ravlin::test::active->NoteTruncate(fd, length);
    return result;
}

int fdatasync(int fd) {
    static const auto next = Next<int (*)(int)>("fdatasync");
    const int result = next(fd);
    // A failed sync is not noted, so Replay leaves the writes before it pending.
    if (result == 0 && ravlin::test::active != nullptr) ravlin::test::active->NoteSync(fd);
    return result;
}

// Noted just like fdatasync; this is also the usual call on a directory's descriptor, which
// NoteSync tells apart.
int fsync(int fd) {
    static const auto next = Next<int (*)(int)>("fsync");
    const int result = next(fd);
    if (result == 0 && ravlin::test::active != nullptr) ravlin::test::active->NoteSync(fd);
    return result;
}

int rename(const char* from, const char* to) noexcept {
    static const auto next = Next<int (*)(const char*, const char*)>("rename");
    // The names before the rename are noted with it; the rename itself is
    // durable only once the directory is synced.
    if (ravlin::test::active != nullptr) ravlin::test::active->NoteRename();
    return next(from, to);
}

}  // extern "C"

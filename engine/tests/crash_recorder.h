// A crash model that can see a lost sync, for the crash-safety tests.
//
// While a CrashRecorder is recording, every write, truncation, file sync,
// directory sync and rename that the program makes on the files of one
// directory is noted as it really happens: the recorder stands in front of
// the C library's pwrite, ftruncate, fdatasync, fsync and rename, passes
// every call on unchanged, and keeps a copy of what was written. Nothing
// the program does is changed; the crashes are played afterwards, on
// copies.
//
// What a crash leaves (Replay): the file system keeps what was synced. Of
// the writes and truncations made to a file since its last successful
// fdatasync or fsync, each one survives or is lost independently of the
// others, in every combination for up to 12 of them and in 4,096 random
// combinations beyond; a lost write leaves its bytes as they were, or
// garbage (except a write within one 512-byte sector: disks write a sector
// whole or not at all, and a storage's 8-byte header relies on it). A name created or renamed since
// the directory's last fsync may be undone: the directory then holds the names of its last sync.
// Cuts are tried before every sync and rename, and after the recorded work ended.
//
// Only the regular files directly inside the directory are followed.
// Single-threaded: one recorder at a time, on the thread that records.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace ravlin::test {

class CrashRecorder {
  public:
    // Starts recording the files of directory, taking their contents as
    // they are now as what is on the disk.
    explicit CrashRecorder(const std::string& directory);
    ~CrashRecorder();
    CrashRecorder(const CrashRecorder&) = delete;
    CrashRecorder& operator=(const CrashRecorder&) = delete;

    // Stops recording: the end of the recorded work.
    void Stop();

    // For every state a crash can leave, writes that state's files into
    // the (emptied) directory scratch and calls check(scratch, finished,
    // what): finished is true for a cut after the recorded work ended, when
    // every sync it made has returned; what describes the crash. States
    // that repeat are checked once. Returns the number of states checked.
    int Replay(const std::string& scratch,
               const std::function<void(const std::string& dir, bool finished,
                                        const std::string& what)>& check) const;

    // How many writes (and truncations) and syncs were recorded: a test
    // checks that the recorder saw the work at all.
    int Writes() const { return Count(false); }
    int Syncs() const { return Count(true); }

    // Called by the stand-ins for the C library's calls.
    void NoteWrite(int fd, const void* bytes, std::size_t n, int64_t offset);
    void NoteTruncate(int fd, int64_t length);
    void NoteSync(int fd);
    void NoteRename();

  private:
    struct Operation {
        enum Kind { write, truncate, syncFile, syncDirectory, rename } kind;
        uint64_t inode = 0;
        int64_t offset = 0;  // the write's position, the truncation's length
        std::string bytes;
        // The directory's names (to their inodes) just before this step.
        std::map<std::string, uint64_t> names;
    };

    int Count(bool syncs) const;
    // The inode of a descriptor's file when it lies in the directory.
    bool Followed(int fd, uint64_t* inode);
    std::map<std::string, uint64_t> ListNames() const;

    std::string directory_;
    uint64_t device_ = 0;
    bool recording_ = true;
    std::map<uint64_t, std::string> initialContents_;
    std::map<std::string, uint64_t> initialNames_;
    std::vector<Operation> operations_;
    std::map<std::string, uint64_t> finalNames_;
};

}  // namespace ravlin::test

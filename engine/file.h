// The storage engine's file layer.
//
// `File` is an open POSIX file descriptor with a file position of its own
// (reads and writes use pread/pwrite at that position, so nothing else that
// shares the descriptor can move it). `FileStrategy` is the engine's only
// contact with the file system: the storage object creates one per open
// file, and the serialiser and the byte columns do all their file access
// through it, by position and byte count. Besides the file it carries the
// per-file state the column layer needs: the list of columns with an open
// gap and the byte-order flag of the file.
//
// Errors: every failure raises FileException (engine/file_exception.h) with
// the cause, errno and the file's name; nothing here catches one. Interrupted
// system calls are retried and short reads and writes continued, so a
// FileException always means the operation really failed.
//
// Opening never destroys data: a read-write open uses O_RDWR, and only when
// that fails because the file does not exist is it created (O_CREAT|O_EXCL,
// never O_TRUNC). A created file has its directory synced, so the new name
// survives a crash.
//
// Sharing: while a strategy has its file open it holds an open-file-
// description read lock on the whole file (columns are read lazily, so no
// other process may rewrite the file under it). A commit upgrades that lock
// to a write lock without waiting; a refused upgrade raises the busy cause
// and keeps the read lock. On a file system without these locks the file is
// used without them.
//
// Threading: one thread at a time per strategy; the engine has no locks of
// its own.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/file_exception.h"

namespace ravlin {

class Column;

// The columns of one file that keep an open gap, most recently changed
// first, followed by `pending`, the column whose gap is to be closed at the
// next update; `pending` doubles as the sentinel of the search. The list does
// not own the columns; the column layer maintains it.
struct OpenGapList {
    static constexpr int kSize = 10;
    Column* columns[kSize] = {};
    Column* pending = nullptr;
};

// A piece of the file that columns read in place: the whole file mapped
// into memory, or (where it cannot be mapped) a block read into memory.
// Counted by hand (one thread only): the strategy holds one reference on the
// piece it reads from next, and every column that borrows from it holds one
// until it lets go of its bytes. The last reference unmaps or frees it.
struct ReadBlock {
    std::uint32_t refs = 0;
    std::uint32_t start = 0;
    std::uint32_t length = 0;
    const std::uint8_t* data = nullptr;
    // Set for a block read into memory; a mapping owns no bytes.
    std::unique_ptr<std::uint8_t[]> bytes;
    // The slot of a mapping in the bus-error guard's table, or -1.
    int mapSlot = -1;
    std::size_t mappedLength = 0;
};

// Gives back one reference; the last one frees the block. Null is ignored.
void ReleaseReadBlock(ReadBlock* block);

// True when the file behind a mapping lost bytes under it (another program
// shortened it): the pages past its new end read as zeros from then on.
bool MappingLost(const ReadBlock* block);

// Copies `count` bytes out of a piece of the file. A mapped piece is copied
// under a per-thread guard: when the file was shortened under the mapping,
// the copy stops at the fault and this returns false (the destination then
// holds some of the bytes); nothing else can fail.
bool CopyFromBlock(void* destination, const std::uint8_t* source, std::size_t count,
                   const ReadBlock* block);

// An open file descriptor, closed on destruction.
class File {
  public:
    enum class Mode {
        readOnly,   // O_RDONLY
        readWrite,  // O_RDWR of an existing file
        create,     // O_RDWR|O_CREAT|O_EXCL: a new, empty file
    };

    // Opens `name`; raises FileException on failure. A created file has its
    // directory synced before this returns.
    File(const std::string& name, Mode mode);
    // Takes over an already open descriptor (closed on destruction).
    File(int descriptor, std::string name);
    ~File();

    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // Moves the position to a byte offset from the start; returns it.
    std::uint32_t Seek(std::uint32_t position);
    std::uint32_t Position() const { return position_; }
    // Reads up to `count` bytes at the position; fewer only at the end of
    // the file. Advances the position by what was read.
    std::uint32_t Read(void* buffer, std::uint32_t count);
    // Writes all `count` bytes at the position and advances it. Writing past
    // 4 GiB raises the disk-full cause.
    void Write(const void* buffer, std::uint32_t count);
    // fdatasync: the data and the length are on the disk when this returns;
    // the file's times may reach it later (a commit's header sync then
    // writes one block and no inode update).
    void Sync();
    // Sets the file's length, extending with zeros or truncating.
    void SetLength(std::uint32_t length);
    // The file's current length in bytes (64-bit: a file of 4 GiB or more
    // is reported as it is, so the loader can refuse it).
    std::uint64_t Length() const;

    int Descriptor() const { return descriptor_; }
    const std::string& Name() const { return name_; }
    bool Writable() const { return writable_; }

  private:
    [[noreturn]] void Fail(int osError, const char* what) const;

    int descriptor_ = -1;
    std::string name_;
    std::uint32_t position_ = 0;
    bool writable_ = false;
};

class FileStrategy {
  public:
    // `file` may be null; then `Open` must be called before anything else.
    // A file given here is neither closed nor deleted by the strategy.
    explicit FileStrategy(File* file = nullptr);
    virtual ~FileStrategy();

    FileStrategy(const FileStrategy&) = delete;
    FileStrategy& operator=(const FileStrategy&) = delete;

    // Opens `name` read-only, or read-write when `writable`, and takes the
    // read lock. Returns true for an existing file and false when a
    // writable open found no file and created a new, empty one. Raises
    // FileException when the file cannot be opened or created, or when
    // another process keeps it locked for writing longer than a moment.
    virtual bool Open(const std::string& name, bool writable);
    // As Open, over a descriptor the caller opened itself (after checking
    // where its name leads, say); the strategy takes it over and closes it.
    // A lock the caller holds through the same open file description turns
    // into the read lock. `name` names the file in errors and in the
    // commit's check that the name still leads to the open file.
    void OpenDescriptor(int descriptor, const std::string& name);
    virtual std::uint32_t Seek(std::uint32_t position);
    virtual std::uint32_t Read(void* buffer, std::uint32_t count);
    // Reads exactly `count` bytes through `Read`; fewer raises the
    // end-of-file cause with error code -1.
    virtual void ReadExactly(void* buffer, std::uint32_t count);
    virtual void Write(const void* buffer, std::uint32_t count);
    // Commits the file to the disk (File::Sync); with a length above 0 then sets
    // the file's length to it. The new length is not synced on its own: it
    // only ever cuts off bytes that nothing on the disk refers to any more,
    // and it reaches the disk with the next sync.
    virtual void Flush(std::uint32_t length);
    // The `size` bytes (above 0) at `position`, read in place: from a
    // read-only mapping of the whole file, made on first use and again
    // whenever the file has grown past it. When the file cannot be mapped
    // they come from a block read into memory instead: the current block
    // when it holds them, else a new one from `position` rounded down to a
    // multiple of kReadBlockSize, of that size or up to the end of the
    // column if that is further (less at the end of the file). Stores a new
    // reference on the piece in `*owner`. A range past the end of the file,
    // or a mapping whose file was shortened under it, raises the
    // changed-on-disk cause: the loader checked every column against the
    // file's length, so only another program can have cut it.
    const std::uint8_t* BorrowBytes(std::uint32_t position, std::uint32_t size, ReadBlock** owner);
    // Forgets the current piece, so that nothing read later comes from it
    // (columns that borrow from it keep it). Every write, flush and commit
    // lock does this.
    void DropReadBlock();
    // The piece BorrowBytes reads from next (null after a drop).
    const ReadBlock* CurrentReadBlock() const { return readBlock; }
    static constexpr std::uint32_t kReadBlockSize = 256 * 1024;
    // Whether this strategy may map its file; tests turn it off to read
    // through blocks.
    bool mapFile = true;
    // Read and write through another file, ignoring the strategy's state.
    virtual std::uint32_t ReadFrom(File& other, void* buffer, std::uint32_t count);
    virtual void WriteTo(File& other, const void* buffer, std::uint32_t count);

    // Upgrades the read lock to a write lock for a commit, without waiting.
    // Raises the busy cause when another process has the file open (the
    // read lock is kept), and the changed-on-disk cause when the file's
    // name no longer leads to the open file (it was removed or another file
    // was renamed over it).
    virtual void LockForCommit();
    // Goes back from the write lock to the read lock after a commit,
    // whether it succeeded or not. Does nothing when no write lock is held.
    virtual void UnlockAfterCommit();

    // The length of the open file (64-bit, see File::Length).
    virtual std::uint64_t FileLength() const;

    // The name the file was opened under ("" for a file given by the caller
    // without one).
    const std::string& FileName() const;
    File* GetFile() const { return file; }
    bool HasLocks() const { return locksSupported; }

    // Per-file state of the column layer.
    std::unique_ptr<OpenGapList> gapList;
    bool byteOrderSwapped = false;

  protected:
    void EnsureGapList();
    // Closes the file (dropping its locks) and forgets its state.
    void Close();
    // Takes the read lock of an open file, waiting a moment for a commit of
    // another process; raises the busy cause (and closes) after that.
    void LockWhileOpen();
    // A new read-only mapping of the first `length` bytes, or null when the
    // file cannot be mapped (then blocks are read instead).
    ReadBlock* MapFile(std::uint64_t length);
    ReadBlock* ReadNewBlock(std::uint32_t position, std::uint32_t size);
    // Sets a whole-file open-file-description lock of `type` (F_RDLCK,
    // F_WRLCK or F_UNLCK) without waiting. Returns false when another
    // process holds a conflicting lock; raises FileException on any other
    // failure, and turns locking off when the file system has none.
    bool SetLock(short type);

    File* file = nullptr;
    std::unique_ptr<File> ownedFile;
    bool locksSupported = true;
    bool writeLocked = false;
    ReadBlock* readBlock = nullptr;
};

}  // namespace ravlin

#include "engine/file.h"

#include <fcntl.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include "engine/engine.h"
#include "text/path.h"

namespace ravlin {

namespace {

// Files of the layout hold 32-bit offsets: nothing may be written past this.
constexpr std::uint64_t kLargestFile = 0xFFFFFFFFu;

// How long an open waits for another process to finish its commit (the only
// time a write lock is held) before it reports the file as busy.
constexpr auto kOpenLockPatience = std::chrono::seconds(2);
constexpr auto kOpenLockRetry = std::chrono::milliseconds(10);

int OpenFlags(File::Mode mode) {
    switch (mode) {
        case File::Mode::readOnly:
            return O_RDONLY | O_CLOEXEC;
        case File::Mode::readWrite:
            return O_RDWR | O_CLOEXEC;
        case File::Mode::create:
            return O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC;
    }
    return O_RDONLY | O_CLOEXEC;
}

std::string DirectoryOf(const std::string& path) {
    return SplitPath(path).directory;
}

// ---------------------------------------------------------------------------
// The bus-error guard of mapped files.
//
// A mapped file that another program shortens (ignoring our read lock)
// raises SIGBUS on the next touch of a page past its new end. The handler
// looks the address up among the live mappings. Inside a guarded copy it
// jumps back to the copy, which reports the loss; anywhere else it puts a
// page of zeros where the lost page was, so that the read goes on with
// zeros, and marks the mapping lost: the next fetch from it raises the
// changed-on-disk cause. A fault outside every mapping goes to whatever
// handled SIGBUS before.

constexpr int kMapSlots = 256;

struct MapSlot {
    std::atomic<bool> used{false};
    std::atomic<std::uintptr_t> start{0};
    std::atomic<std::uintptr_t> end{0};
    std::atomic<bool> lost{false};
};

MapSlot mapSlots[kMapSlots];
thread_local sigjmp_buf* copyGuard = nullptr;
struct sigaction previousBusAction;
std::uintptr_t pageSize = 4096;
std::once_flag busHandlerOnce;

void OnBusError(int signal, siginfo_t* info, void* context) {
    auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
    for (MapSlot& slot : mapSlots) {
        std::uintptr_t start = slot.start.load(std::memory_order_acquire);
        if (start == 0 || address < start || address >= slot.end.load(std::memory_order_acquire))
            continue;
        slot.lost.store(true, std::memory_order_release);
        if (sigjmp_buf* guard = copyGuard) {
            copyGuard = nullptr;
            siglongjmp(*guard, 1);
        }
        void* page = reinterpret_cast<void*>(address & ~(pageSize - 1));
        if (::mmap(page, pageSize, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) !=
            MAP_FAILED) {
            return;
        }
        break;
    }
    if ((previousBusAction.sa_flags & SA_SIGINFO) != 0 &&
        previousBusAction.sa_sigaction != nullptr) {
        previousBusAction.sa_sigaction(signal, info, context);
        return;
    }
    if (previousBusAction.sa_handler != SIG_DFL && previousBusAction.sa_handler != SIG_IGN) {
        previousBusAction.sa_handler(signal);
        return;
    }
    // The default action: returning re-runs the faulting access, which now
    // ends the process as it would have without this handler.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    ::sigaction(SIGBUS, &fallback, nullptr);
}

void InstallBusHandler() {
    std::call_once(busHandlerOnce, [] {
        long size = ::sysconf(_SC_PAGESIZE);
        if (size > 0) pageSize = static_cast<std::uintptr_t>(size);
        struct sigaction action {};
        action.sa_sigaction = OnBusError;
        // Not blocked while handled: a jump out of the handler then needs no
        // signal mask restored, so the guard can use the cheap sigsetjmp.
        action.sa_flags = SA_SIGINFO | SA_NODEFER;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGBUS, &action, &previousBusAction);
    });
}

int ClaimMapSlot(const std::uint8_t* start, std::size_t length) {
    for (int i = 0; i < kMapSlots; ++i) {
        bool expected = false;
        if (!mapSlots[i].used.compare_exchange_strong(expected, true)) continue;
        mapSlots[i].lost.store(false, std::memory_order_relaxed);
        mapSlots[i].end.store(reinterpret_cast<std::uintptr_t>(start) + length,
                              std::memory_order_release);
        mapSlots[i].start.store(reinterpret_cast<std::uintptr_t>(start), std::memory_order_release);
        return i;
    }
    return -1;
}

void FreeMapSlot(int i) {
    mapSlots[i].start.store(0, std::memory_order_release);
    mapSlots[i].end.store(0, std::memory_order_release);
    mapSlots[i].used.store(false, std::memory_order_release);
}

}  // namespace

bool MappingLost(const ReadBlock* block) {
    return block != nullptr && block->mapSlot >= 0 &&
           mapSlots[block->mapSlot].lost.load(std::memory_order_acquire);
}

bool CopyFromBlock(void* destination, const std::uint8_t* source, std::size_t count,
                   const ReadBlock* block) {
    if (block == nullptr || block->mapSlot < 0) {
        std::memcpy(destination, source, count);
        return true;
    }
    sigjmp_buf guard;
    if (sigsetjmp(guard, 0) != 0) return false;
    copyGuard = &guard;
    std::memcpy(destination, source, count);
    copyGuard = nullptr;
    return !MappingLost(block);
}

File::File(const std::string& name, Mode mode) : name_(name), writable_(mode != Mode::readOnly) {
    do {
        descriptor_ = ::open(name.c_str(), OpenFlags(mode), 0666);
    } while (descriptor_ < 0 && errno == EINTR);
    if (descriptor_ < 0) Fail(errno, nullptr);

    // A directory opens read-only without complaint; refuse it here with a
    // clear message rather than at the first read.
    struct stat info {};
    if (::fstat(descriptor_, &info) != 0) {
        int error = errno;
        ::close(descriptor_);
        descriptor_ = -1;
        Fail(error, "cannot query the file");
    }
    if (S_ISDIR(info.st_mode)) {
        ::close(descriptor_);
        descriptor_ = -1;
        Fail(EISDIR, nullptr);
    }
    if (mode == Mode::create) {
        try {
            SyncDirectoryOf(name);
        } catch (...) {
            ::close(descriptor_);
            descriptor_ = -1;
            throw;
        }
    }
}

File::File(int descriptor, std::string name) : descriptor_(descriptor), name_(std::move(name)) {
    int flags = ::fcntl(descriptor_, F_GETFL);
    writable_ = flags >= 0 && (flags & O_ACCMODE) != O_RDONLY;
}

File::~File() {
    // Closing also drops every lock held through this descriptor. A failure
    // of close cannot lose data here: every commit has synced before.
    if (descriptor_ >= 0) ::close(descriptor_);
}

void File::Fail(int osError, const char* what) const {
    throw FileException::FromErrno(osError, name_, what ? what : "");
}

std::uint32_t File::Seek(std::uint32_t position) {
    position_ = position;
    return position_;
}

std::uint32_t File::Read(void* buffer, std::uint32_t count) {
    auto* bytes = static_cast<char*>(buffer);
    std::uint32_t done = 0;
    while (done < count) {
        ssize_t got =
            ::pread(descriptor_, bytes + done, count - done, static_cast<off_t>(position_) + done);
        if (got < 0) {
            if (errno == EINTR) continue;
            Fail(errno, "cannot read");
        }
        if (got == 0) break;  // end of file
        done += static_cast<std::uint32_t>(got);
    }
    position_ += done;
    return done;
}

void File::Write(const void* buffer, std::uint32_t count) {
    if (static_cast<std::uint64_t>(position_) + count > kLargestFile) {
        Fail(EFBIG, "the file would grow past 4 GiB");
    }
    const auto* bytes = static_cast<const char*>(buffer);
    std::uint32_t done = 0;
    while (done < count) {
        ssize_t put =
            ::pwrite(descriptor_, bytes + done, count - done, static_cast<off_t>(position_) + done);
        if (put < 0) {
            if (errno == EINTR) continue;
            Fail(errno, "cannot write");
        }
        // pwrite of a regular file writes something or fails; a zero would
        // loop for ever, so it counts as a full disk.
        if (put == 0) Fail(ENOSPC, "cannot write");
        done += static_cast<std::uint32_t>(put);
    }
    position_ += done;
}

void File::Sync() {
    while (::fdatasync(descriptor_) != 0) {
        if (errno != EINTR) Fail(errno, "cannot write to the disk");
    }
}

void File::SetLength(std::uint32_t length) {
    while (::ftruncate(descriptor_, static_cast<off_t>(length)) != 0) {
        if (errno != EINTR) Fail(errno, "cannot set the file's length");
    }
}

std::uint64_t File::Length() const {
    struct stat info {};
    if (::fstat(descriptor_, &info) != 0) Fail(errno, "cannot query the file");
    return static_cast<std::uint64_t>(info.st_size);
}

void SyncDirectoryOf(const std::string& path) {
    std::string directory = DirectoryOf(path);
    int descriptor;
    do {
        descriptor = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0) {
        throw FileException::FromErrno(errno, directory, "cannot open the directory to sync it");
    }
    int result;
    do {
        result = ::fsync(descriptor);
    } while (result != 0 && errno == EINTR);
    int error = errno;
    ::close(descriptor);
    // Some file systems cannot sync a directory (EINVAL); their names are as
    // safe as they will ever be.
    if (result != 0 && error != EINVAL) {
        throw FileException::FromErrno(error, directory, "cannot sync the directory");
    }
}

void ReleaseReadBlock(ReadBlock* block) {
    if (block == nullptr || --block->refs != 0) return;
    if (block->mapSlot >= 0) {
        ::munmap(const_cast<std::uint8_t*>(block->data), block->mappedLength);
        FreeMapSlot(block->mapSlot);
    }
    delete block;
}

FileStrategy::FileStrategy(File* givenFile) : file(givenFile) {
    EnsureGapList();
}

FileStrategy::~FileStrategy() {
    DropReadBlock();
    gapList.reset();
    file = nullptr;
    ownedFile.reset();
}

void FileStrategy::EnsureGapList() {
    if (gapList == nullptr) gapList = std::make_unique<OpenGapList>();
}

void FileStrategy::Close() {
    DropReadBlock();
    file = nullptr;
    ownedFile.reset();
    writeLocked = false;
    locksSupported = true;
}

bool FileStrategy::Open(const std::string& name, bool writable) {
    Close();

    bool existed = true;
    if (!writable) {
        ownedFile = std::make_unique<File>(name, File::Mode::readOnly);
    } else {
        // Only a file that is not there is created; any other failure (no
        // permission, a full disk) is reported and the file left alone.
        for (int attempt = 0; !ownedFile; ++attempt) {
            try {
                ownedFile = std::make_unique<File>(name, File::Mode::readWrite);
            } catch (const FileException& error) {
                if (error.osError() != ENOENT) throw;
                try {
                    ownedFile = std::make_unique<File>(name, File::Mode::create);
                    existed = false;
                } catch (const FileException& createError) {
                    // Another process created it in between: open that one.
                    if (createError.osError() != EEXIST || attempt > 0) throw;
                }
            }
        }
    }
    file = ownedFile.get();
    LockWhileOpen();
    return existed;
}

void FileStrategy::OpenDescriptor(int descriptor, const std::string& name) {
    Close();
    ownedFile = std::make_unique<File>(descriptor, name);
    file = ownedFile.get();
    LockWhileOpen();
}

void FileStrategy::LockWhileOpen() {
    // A read lock for as long as the file is open. Another process holds a
    // write lock only while it commits, so wait a moment for it, never longer.
    auto deadline = std::chrono::steady_clock::now() + kOpenLockPatience;
    while (!SetLock(F_RDLCK)) {
        if (std::chrono::steady_clock::now() >= deadline) {
            std::string fileName = FileName();
            Close();
            throw FileException(FileException::Cause::busy, EAGAIN, fileName,
                                "another process is writing it");
        }
        std::this_thread::sleep_for(kOpenLockRetry);
    }
    EnsureGapList();
}

std::uint32_t FileStrategy::Seek(std::uint32_t position) {
    return file->Seek(position);
}

std::uint32_t FileStrategy::Read(void* buffer, std::uint32_t count) {
    return file->Read(buffer, count);
}

void FileStrategy::ReadExactly(void* buffer, std::uint32_t count) {
    std::uint32_t got = Read(buffer, count);
    if (got != count) {
        throw FileException(
            FileException::Cause::endOfFile, -1, FileName(),
            "wanted " + std::to_string(count) + " bytes, found " + std::to_string(got));
    }
}

void FileStrategy::Write(const void* buffer, std::uint32_t count) {
    DropReadBlock();
    file->Write(buffer, count);
}

// A commit syncs its data, writes the header and flushes with the new
// length: the header is on the disk before the file is cut, so a crash
// before the cut is recorded leaves only unused bytes at the end.
void FileStrategy::Flush(std::uint32_t length) {
    DropReadBlock();
    file->Sync();
    if (length == 0) return;
    EnsureGapList();
    file->SetLength(length);
}

const std::uint8_t* FileStrategy::BorrowBytes(std::uint32_t position, std::uint32_t size,
                                              ReadBlock** owner) {
    ReadBlock* block = readBlock;
    std::uint64_t needed = static_cast<std::uint64_t>(position) + size;
    if (block == nullptr || position < block->start || needed > block->start + block->length) {
        DropReadBlock();
        std::uint64_t fileLength = FileLength();
        if (needed > fileLength) {
            throw FileException(FileException::Cause::changedOnDisk, -1, FileName(),
                                "the file ends at " + std::to_string(fileLength) +
                                    ", before the bytes " + std::to_string(position) + " to " +
                                    std::to_string(needed) + " that it held when it was opened");
        }
        block = mapFile ? MapFile(fileLength) : nullptr;
        if (block == nullptr) block = ReadNewBlock(position, size);
        readBlock = block;
    }
    if (MappingLost(block)) {
        throw FileException(FileException::Cause::changedOnDisk, -1, FileName(),
                            "another program shortened the file while it was open");
    }
    ++block->refs;
    *owner = block;
    return block->data + (position - block->start);
}

ReadBlock* FileStrategy::MapFile(std::uint64_t length) {
    if (length == 0 || length > 0xFFFFFFFFu) return nullptr;
    InstallBusHandler();
    void* at = ::mmap(nullptr, length, PROT_READ, MAP_SHARED, file->Descriptor(), 0);
    if (at == MAP_FAILED) return nullptr;
    auto* bytes = static_cast<std::uint8_t*>(at);
    int slot = ClaimMapSlot(bytes, length);
    if (slot < 0) {
        ::munmap(at, length);
        return nullptr;
    }
    auto* block = new ReadBlock;
    block->refs = 1;
    block->start = 0;
    block->length = static_cast<std::uint32_t>(length);
    block->data = bytes;
    block->mapSlot = slot;
    block->mappedLength = length;
    return block;
}

// Blocks start at multiples of their size, so that columns met in reverse
// file order (a backward pass over a view) share blocks as well as columns
// met in order do.
ReadBlock* FileStrategy::ReadNewBlock(std::uint32_t position, std::uint32_t size) {
    std::uint32_t start = position & ~(kReadBlockSize - 1);
    std::uint64_t needed = static_cast<std::uint64_t>(position) + size;
    std::uint64_t end = std::max<std::uint64_t>(start + std::uint64_t{kReadBlockSize}, needed);
    std::uint64_t fileLength = FileLength();
    if (end > fileLength) end = std::max(fileLength, needed);
    auto length = static_cast<std::uint32_t>(end - start);
    auto fresh = std::make_unique<ReadBlock>();
    fresh->bytes.reset(new std::uint8_t[length]);
    Seek(start);
    std::uint32_t got = Read(fresh->bytes.get(), length);
    if (got < needed - start) {
        throw FileException(FileException::Cause::changedOnDisk, -1, FileName(),
                            "another program shortened the file while it was open");
    }
    fresh->start = start;
    fresh->length = got;
    fresh->refs = 1;
    fresh->data = fresh->bytes.get();
    return fresh.release();
}

void FileStrategy::DropReadBlock() {
    ReadBlock* block = readBlock;
    readBlock = nullptr;
    ReleaseReadBlock(block);
}

std::uint32_t FileStrategy::ReadFrom(File& other, void* buffer, std::uint32_t count) {
    return other.Read(buffer, count);
}

void FileStrategy::WriteTo(File& other, const void* buffer, std::uint32_t count) {
    other.Write(buffer, count);
}

bool FileStrategy::SetLock(short type) {
    if (!locksSupported) return true;
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;  // the whole file, however long it grows
    lock.l_pid = 0;  // required for open-file-description locks
    while (::fcntl(file->Descriptor(), F_OFD_SETLK, &lock) != 0) {
        switch (errno) {
            case EINTR:
                continue;
            case EAGAIN:
            case EACCES:
                return false;
            case EINVAL:
            case ENOLCK:
            case EOPNOTSUPP:
                // A file system without record locks: go on without them.
                locksSupported = false;
                return true;
            default:
                throw FileException::FromErrno(errno, FileName(), "cannot lock");
        }
    }
    return true;
}

void FileStrategy::LockForCommit() {
    DropReadBlock();
    if (!file->Writable()) {
        throw FileException(FileException::Cause::accessDenied, EBADF, FileName(),
                            "opened for reading only");
    }
    if (!SetLock(F_WRLCK)) {
        throw FileException(FileException::Cause::busy, EAGAIN, FileName(),
                            "another process has it open");
    }
    writeLocked = locksSupported;

    // Under the lock: the name must still lead to the file that is open.
    // A file renamed over it, or its removal, means a commit here would
    // write into a file nobody will read.
    if (FileName().empty()) return;
    struct stat atPath {};
    struct stat open {};
    bool same = ::stat(FileName().c_str(), &atPath) == 0 &&
                ::fstat(file->Descriptor(), &open) == 0 && atPath.st_dev == open.st_dev &&
                atPath.st_ino == open.st_ino;
    if (!same) {
        UnlockAfterCommit();
        throw FileException(FileException::Cause::changedOnDisk, -1, FileName(),
                            "it was replaced or removed since it was opened");
    }
}

void FileStrategy::UnlockAfterCommit() {
    if (!writeLocked) return;
    writeLocked = false;
    try {
        SetLock(F_RDLCK);  // a downgrade never conflicts
    } catch (const FileException&) {
        // The write lock then lasts until the file is closed; nothing is lost.
    }
}

std::uint64_t FileStrategy::FileLength() const {
    return file->Length();
}

const std::string& FileStrategy::FileName() const {
    static const std::string none;
    return file ? file->Name() : none;
}

}  // namespace ravlin

// A pool of threads that lists directories ahead of a breadth-first walk.
//
// The walking thread submits directories (a path and a token of its own
// choosing, such as the row the directory will fill) in the order in which
// it meets them, and takes the listings back in exactly that order: Next
// gives the listing of the oldest submitted directory not yet taken, waiting
// for it when it is not ready. Meanwhile the workers list the directories
// that follow, up to a bound on how many finished listings may wait for the
// walker, so memory stays bounded however far the walk has to go. Because
// the order of results is the order of submission, and each listing depends
// only on its directory, a walk built on the pool gives the same result for
// every thread count.
//
// With one thread the pool starts no thread at all: Next lists the
// directory inline, with no locking. With more, the walker also lists the
// next directory itself when it would otherwise wait for one that no worker
// has started.
//
// Ownership: the pool owns the submitted paths and the listings until Next
// hands one over. Listings are recycled: the listing the caller passes back
// into Next keeps its memory for a later directory.
//
// Threads: Submit and Next belong to the walking thread. Abort may be called
// from any thread; after it, Next returns false at once and the workers stop
// within one read of a directory. The destructor aborts and joins the
// workers. The workers touch nothing but the file system and the pool.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/posix/dirlist.h"

namespace ravlin {

struct DirPoolOptions {
    // Threads that list: 1 lists inline on the walking thread; N > 1 starts
    // N worker threads. 0 means DefaultListingThreads().
    unsigned threads = 1;
    // How many directories may be listed but not yet taken by Next.
    size_t maxAhead = 2048;
    // When set, every listing is sorted on names by this comparison (on the
    // worker threads, so it must be pure); otherwise entries keep the file
    // system's order.
    NameCompare compare;
};

// One directory's result, as Next hands it over.
struct DirResult {
    uint64_t token = 0;
    std::string path;
    DirListing listing;
};

// The thread count used when none is asked for: the processors this process
// may run on, at most 16 (beyond that the walk itself is the limit).
unsigned DefaultListingThreads();

class DirPool {
  public:
    explicit DirPool(DirPoolOptions options = {});
    ~DirPool();
    DirPool(const DirPool&) = delete;
    DirPool& operator=(const DirPool&) = delete;

    // Queues the directory at path; its result carries token.
    void Submit(std::string path, uint64_t token);

    // Fills result with the listing of the oldest submitted directory not yet
    // taken and returns true; returns false when every submitted directory
    // has been taken, or after Abort.
    bool Next(DirResult& result);

    // Stops the workers and ends the results; queued directories are dropped.
    void Abort();

    bool Aborted() const { return abort_.load(std::memory_order_relaxed); }

    // Submitted directories not yet taken by Next.
    size_t Pending() const;

  private:
    enum class SlotState { kQueued, kListing, kDone };
    struct Slot {
        std::string path;
        uint64_t token = 0;
        SlotState state = SlotState::kQueued;
        DirListing listing;
    };

    void WorkerLoop();
    bool CanClaim() const;
    Slot& Claim();
    void ListInto(Slot& slot);
    void TakeHead(DirResult& result);

    DirPoolOptions options_;
    ReadOptions readOptions_;
    std::atomic<bool> abort_{false};

    mutable std::mutex mutex_;
    std::condition_variable workReady_;    // workers: a slot may be claimed, or stop
    std::condition_variable resultReady_;  // walker: the head slot is done, or stop
    // slots_[0] is the oldest directory not yet taken. A deque keeps the
    // slots in place while others are added and removed, so a worker may
    // fill its slot without holding the lock.
    std::deque<Slot> slots_;
    size_t claimed_ = 0;  // slots_[0 .. claimed_) have been claimed, in order
    bool stopping_ = false;
    std::vector<DirListing> spare_;  // listings handed back, kept for reuse
    std::vector<std::thread> workers_;
};

}  // namespace ravlin

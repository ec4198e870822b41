// A pool of threads that lists directories ahead of a breadth-first walk.
//
// The walking thread takes listings strictly in walk order: Next gives the
// listing of the oldest directory in the walk not yet taken, waiting for it
// when it is not ready. Meanwhile worker threads list the directories that
// come after it, up to a bound on how many finished listings may wait for
// the walker, so memory stays bounded however large the tree. Because the
// order of results is fixed by the walk and each listing depends only on its
// directory, a walk built on the pool gives the same result for every thread
// count.
//
// Two ways to say what the walk is:
//  - The walker submits every directory itself (Submit, with a token of its
//    own choosing), in the order it meets them; the results come back in
//    that order. Workers can only run ahead as far as the walker has
//    submitted.
//  - The pool descends by itself (DirPoolOptions::descend): the walker
//    submits the root only; every subdirectory that ShouldDescend accepts is
//    walked in turn, breadth first, in the order of its parent's listing.
//    Workers start on a subdirectory as soon as its parent is listed, so the
//    walker rarely waits. Tokens then number the walked directories in walk
//    order, counting on from the root's: with the root at 0, a directory's
//    token is its row in a table of the walked directories in walk order
//    (a table that also records the mount points not entered must map).
//
// With one thread the pool starts no thread at all: Next lists the
// directory inline. With more, the walker also lists the next directory
// itself when it would otherwise wait for one that no worker has started.
// A directory of many entries (DirPoolOptions::examineTogetherAbove) is
// examined by the idle workers together with the one that read it.
//
// Handles: a submitted directory is opened by its path; every directory the
// pool descends into is opened relative to its parent's open handle, by its
// own name, never following a symbolic link (kOpenDirectoryFlags), and its
// entries are examined through its own handle. So no component of a path
// can be swapped for a link while the walk runs, and no path length limits
// the depth. A directory whose opened handle shows another device or inode
// than its parent's listing did (it was replaced meanwhile) is not listed:
// its result has the error kDirectoryReplaced. A parent keeps its handle
// open until all its subdirectories are opened, within a bound
// (DirPoolOptions::maxOpenHandles); beyond it a parent closes its handle
// after listing, and its subdirectories are reached again from the nearest
// ancestor that kept one, each step checked the same way. A submitted
// directory keeps its handle while anything below it is still to be opened.
//
// Ownership: the pool owns the paths and the listings until Next hands one
// over. Listings are recycled: the listing the caller passes back into Next
// keeps its memory for a later directory.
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
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/posix/dirlist.h"

namespace ravlin {

// Which subdirectories a walk enters on its own.
enum class Descend {
    kNone,            // only the directories the walker submits
    kSameFileSystem,  // every subdirectory except mount points
    kEverything,      // every subdirectory, mount points included
};

// Whether a walk that descends by rule enters the subdirectory entry. The
// walker uses it too, so that its table of directories matches the walk.
// A directory that could not be examined is not entered: what kept it from
// being examined keeps it from being listed.
inline bool ShouldDescend(const DirEntry& entry, Descend rule) {
    if (rule == Descend::kNone || !entry.IsDirectory()) return false;
    if ((entry.flags & kEntryNotExamined) != 0) return false;
    return rule == Descend::kEverything || !entry.IsMountPoint();
}

struct DirPoolOptions {
    // Threads that list: 1 lists inline on the walking thread; N > 1 starts
    // N worker threads. 0 means DefaultListingThreads().
    unsigned threads = 1;
    // How far the workers may run ahead of the walker: at most this many
    // directories, and this many entries, listed but not yet taken by Next.
    // The directory the walker waits for is always listed. The defaults
    // (about 8 MB of listings at most) let the workers go on while one of
    // them lists a directory of tens of thousands of files.
    size_t maxAhead = 4096;
    size_t maxAheadEntries = 128 * 1024;
    // When set, every listing is sorted on names by this comparison (on the
    // worker threads, so it must be pure); otherwise entries keep the file
    // system's order.
    NameCompare compare;
    // With compare, its sort key (ReadOptions::sortKey).
    NameSortKey sortKey = nullptr;
    // When set, runs on the thread that listed a directory, right after it
    // was read and sorted: per-entry work that need not wait for the walker,
    // such as turning times into dates kept in DirEntry::extra. It may change
    // only the entries' extra fields, and runs on several threads at once.
    std::function<void(DirListing&)> prepare;
    // Whether the pool walks subdirectories by itself; see above.
    Descend descend = Descend::kNone;
    // At most this many handles of parents are kept open for their
    // subdirectories (besides one per directory being listed); 0 means
    // half the process's limit on open files, at most 8192.
    size_t maxOpenHandles = 0;
    // A directory of at least this many entries is examined by several
    // workers at once.
    size_t examineTogetherAbove = 4096;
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

    // Adds the directory at path to the end of the walk; its result carries
    // token. When the pool descends by itself, only roots are submitted.
    void Submit(std::string path, uint64_t token);

    // Fills result with the listing of the oldest submitted directory not yet
    // taken and returns true; returns false when every submitted directory
    // has been taken, or after Abort.
    bool Next(DirResult& result);

    // Stops the workers and ends the results; queued directories are dropped.
    void Abort();

    bool Aborted() const { return abort_.load(std::memory_order_relaxed); }

    // Directories in the walk order not yet taken by Next (when the pool
    // descends, only those whose parents have been taken).
    size_t Pending() const;

    // Handles of parents kept open right now, and the most at once (for tests).
    size_t OpenHandles() const;
    size_t MostOpenHandles() const;

  private:
    enum class NodeState { kQueued, kListing, kDone, kTaken };
    // Most nodes are directories queued in the walk, a breadth-first
    // frontier that grows with the tree's width: a node keeps only what
    // opening it needs, and its listing lives apart while it has one.
    struct Node {
        Node* parent = nullptr;  // null for a submitted directory
        // A submitted directory's path, or a subdirectory's own name: full
        // paths are made only when a result is handed over.
        std::string name;
        // As the parent's listing reported them; 0 for a submitted one.
        uint64_t device = 0;
        uint64_t inode = 0;
        uint64_t token = 0;
        NodeState state = NodeState::kQueued;
        bool inWork = false;        // still referenced from work_
        int handle = -1;            // kept open for the subdirectories still to open
        uint32_t pins = 0;          // threads opening a subdirectory through handle now
        uint32_t unopened = 0;      // subdirectories not yet opened
        uint32_t liveChildren = 0;  // subdirectories not yet freed
        // Found when listed, walked when taken: the subdirectories follow
        // each other in nodes_ from firstChild on.
        uint32_t childCount = 0;
        Node* firstChild = nullptr;
        std::unique_ptr<DirListing> listing;  // from listing until taken
        std::list<Node>::iterator self;
    };
    // A huge directory being examined by several threads.
    struct ExamineJob {
        DirListing* listing;
        int handle;
        std::size_t count;
        std::atomic<std::size_t> next{0};
        std::size_t helpers = 0;  // guarded by mutex_
    };

    Node* NewNode(std::string name, uint64_t token);
    void MakePath(const Node* node, std::string& path);
    void Release(Node* node);
    void MaybeFree(Node* node);
    void MaybeCloseHandle(Node* node);
    Node* PickWork();
    ExamineJob* PickJob();
    static void RunJob(ExamineJob& job, const std::atomic<bool>& abort);
    bool Full() const {
        return ahead_ >= options_.maxAhead || aheadEntries_ >= options_.maxAheadEntries;
    }
    // What opening a directory holds until its result is linked in: the
    // ancestor pinned for it, and its parent opened again on the way.
    struct Opened {
        Node* base = nullptr;
        int parentHandle = -1;
    };
    // Called with the lock held; returns with it released.
    int OpenNode(Node* node, std::unique_lock<std::mutex>& lock, int& error, Opened& opened);
    void Settle(Node* node, Opened& opened);
    void ReadNode(Node* node, int handle, std::unique_lock<std::mutex>& lock);
    void ListNode(Node* node, std::unique_lock<std::mutex>& lock);
    // Links in the node's subdirectories (made outside the lock) and keeps
    // or closes its handle.
    void Complete(Node* node, std::list<Node>& children, int handle);
    void TakeHead(DirResult& result);
    void WorkerLoop();
    void Wake(size_t count);
    void Unlock(std::unique_lock<std::mutex>& lock) {
        if (threaded_) lock.unlock();
    }
    void Relock(std::unique_lock<std::mutex>& lock) {
        if (threaded_) lock.lock();
    }

    DirPoolOptions options_;
    ReadOptions readOptions_;
    bool threaded_ = false;
    std::atomic<bool> abort_{false};

    // Everything below is guarded by mutex_ when threaded_.
    mutable std::mutex mutex_;
    std::condition_variable workReady_;    // workers: something to list, or stop
    std::condition_variable resultReady_;  // walker: the head is done, or stop
    std::condition_variable jobDone_;      // a lister: its helpers are done
    std::list<Node> nodes_;                // owns every node; stable addresses
    std::deque<Node*> walk_;               // walk order; front is the next result
    std::deque<Node*> work_;               // to list, in the order found
    std::vector<ExamineJob*> jobs_;        // huge directories open for help
    size_t ahead_ = 0;                     // listing or listed, not yet taken
    size_t aheadEntries_ = 0;              // their entries, as far as listed
    size_t openHandles_ = 0;               // parents' handles kept open
    size_t mostOpenHandles_ = 0;
    uint64_t lastToken_ = 0;
    size_t idle_ = 0;             // workers waiting for work
    bool walkerWaiting_ = false;  // the walker waits for the head of the walk
    bool stopping_ = false;
    bool throttled_ = false;  // workers went idle with work left, held by the bound
    std::vector<std::unique_ptr<DirListing>> spare_;  // listings handed back, for reuse
    // The walker's: the path of the last directory handed over, and of the
    // parent of the one before, by token.
    uint64_t lastPathToken_ = UINT64_MAX;
    std::string lastPath_;
    uint64_t parentToken_ = UINT64_MAX;
    std::string parentPath_;
    std::vector<std::thread> workers_;
};

}  // namespace ravlin

#include "platform/posix/dirpool.h"

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace ravlin {

namespace {

// Entries one thread examines at a time when several share a directory.
constexpr std::size_t kExamineChunk = 512;
// A listing handed back is kept for reuse only up to this size (a few
// hundred entries): the memory of the largest directories met so far must
// not stay with the pool, or it would grow with the tree.
constexpr std::size_t kSpareFootprint = 64 * 1024;

size_t DefaultMaxOpenHandles() {
    struct rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 8192;
    return std::clamp<size_t>(static_cast<size_t>(limit.rlim_cur) / 2, 16, 8192);
}

// Whether an opened directory is the one a listing reported: the inode
// always, the device when it was known.
bool SameDirectory(uint64_t device, uint64_t inode, uint64_t expectedDevice,
                   uint64_t expectedInode) {
    if (expectedInode == 0) return true;
    return inode == expectedInode && (expectedDevice == 0 || device == expectedDevice);
}

// Takes the pool's lock, trying a while before sleeping on it: it is held
// only to link a directory in or hand one over, so a waiter mostly gets it
// within a few hundred cycles, and sleeping costs a system call on both
// sides.
void Acquire(std::unique_lock<std::mutex>& lock) {
    for (int i = 0; i < 64; ++i) {
        if (lock.try_lock()) return;
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }
    lock.lock();
}

}  // namespace

unsigned DefaultListingThreads() {
    unsigned count = 0;
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) count = static_cast<unsigned>(CPU_COUNT(&set));
    if (count == 0) count = std::thread::hardware_concurrency();
    return std::clamp(count, 1u, 16u);
}

DirPool::DirPool(DirPoolOptions options) : options_(std::move(options)) {
    if (options_.threads == 0) options_.threads = DefaultListingThreads();
    if (options_.maxAhead == 0) options_.maxAhead = 1;
    if (options_.maxAheadEntries == 0) options_.maxAheadEntries = 1;
    if (options_.maxOpenHandles == 0) options_.maxOpenHandles = DefaultMaxOpenHandles();
    if (options_.examineTogetherAbove == 0) options_.examineTogetherAbove = 1;
    readOptions_.compare = options_.compare ? &options_.compare : nullptr;
    readOptions_.sortKey = options_.sortKey;
    readOptions_.stop = &abort_;
    threaded_ = options_.threads > 1;
    if (threaded_) {
        workers_.reserve(options_.threads);
        for (unsigned i = 0; i < options_.threads; ++i)
            workers_.emplace_back([this] { WorkerLoop(); });
    }
}

DirPool::~DirPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    Abort();
    for (auto& worker : workers_) worker.join();
    for (Node& node : nodes_) {
        if (node.handle >= 0) close(node.handle);
    }
}

void DirPool::Abort() {
    abort_.store(true, std::memory_order_relaxed);
    {
        // Taking the lock orders the flag before any waiter's next check.
        std::lock_guard lock(mutex_);
    }
    workReady_.notify_all();
    resultReady_.notify_all();
}

size_t DirPool::Pending() const {
    std::unique_lock lock(mutex_, std::defer_lock);
    if (threaded_) lock.lock();
    return walk_.size();
}

size_t DirPool::OpenHandles() const {
    std::unique_lock lock(mutex_, std::defer_lock);
    if (threaded_) lock.lock();
    return openHandles_;
}

size_t DirPool::MostOpenHandles() const {
    std::unique_lock lock(mutex_, std::defer_lock);
    if (threaded_) lock.lock();
    return mostOpenHandles_;
}

DirPool::Node* DirPool::NewNode(std::string name, uint64_t token) {
    Node& node = nodes_.emplace_back();
    node.self = std::prev(nodes_.end());
    node.name = std::move(name);
    node.token = token;
    if (threaded_) {
        node.inWork = true;
        work_.push_back(&node);
    }
    return &node;
}

void DirPool::MaybeCloseHandle(Node* node) {
    // A submitted directory is where every reopening starts: it keeps its
    // handle for as long as anything below it lives.
    if (node->handle < 0 || node->pins > 0) return;
    if (node->parent == nullptr ? node->liveChildren > 0 : node->unopened > 0) return;
    close(node->handle);
    node->handle = -1;
    --openHandles_;
}

void DirPool::MaybeFree(Node* node) {
    // Iterative: a chain thousands of levels deep ends here in one go.
    while (node != nullptr && node->state == NodeState::kTaken && !node->inWork &&
           node->liveChildren == 0 && node->pins == 0) {
        Node* parent = node->parent;
        if (node->handle >= 0) {
            close(node->handle);
            --openHandles_;
        }
        nodes_.erase(node->self);
        if (parent == nullptr) break;
        --parent->liveChildren;
        MaybeCloseHandle(parent);
        node = parent;
    }
}

void DirPool::Release(Node* node) {
    node->state = NodeState::kTaken;
    MaybeFree(node);
}

void DirPool::Wake(size_t count) {
    for (size_t i = 0; i < count; ++i) workReady_.notify_one();
}

void DirPool::Submit(std::string path, uint64_t token) {
    std::unique_lock lock(mutex_, std::defer_lock);
    if (threaded_) lock.lock();
    walk_.push_back(NewNode(std::move(path), token));
    lastToken_ = token;
    if (idle_ > 0) Wake(1);
}

DirPool::Node* DirPool::PickWork() {
    // The walker's next result goes first, whatever the bound.
    if (!walk_.empty() && walk_.front()->state == NodeState::kQueued) return walk_.front();
    if (Full()) {
        if (!work_.empty()) throttled_ = true;
        return nullptr;
    }
    while (!work_.empty()) {
        Node* node = work_.front();
        work_.pop_front();
        node->inWork = false;
        if (node->state == NodeState::kQueued) return node;
        MaybeFree(node);
    }
    return nullptr;
}

DirPool::ExamineJob* DirPool::PickJob() {
    for (ExamineJob* job : jobs_) {
        if (job->next.load(std::memory_order_relaxed) < job->count) return job;
    }
    return nullptr;
}

void DirPool::RunJob(ExamineJob& job, const std::atomic<bool>& abort) {
    for (;;) {
        if (abort.load(std::memory_order_relaxed)) return;
        const std::size_t begin = job.next.fetch_add(kExamineChunk, std::memory_order_relaxed);
        if (begin >= job.count) return;
        ExamineEntries(job.handle, *job.listing, begin, std::min(begin + kExamineChunk, job.count));
    }
}

int DirPool::OpenNode(Node* node, std::unique_lock<std::mutex>& lock, int& error, Opened& opened) {
    error = 0;
    if (node->parent == nullptr) {
        Unlock(lock);
        const int handle = open(node->name.c_str(), kOpenDirectoryFlags);
        if (handle < 0) error = errno;
        return handle;
    }
    // The nearest ancestor that kept its handle; every directory between it
    // and this one is opened again, by name, and checked.
    std::vector<Node*> chain;
    Node* base = node->parent;
    while (base->handle < 0 && base->parent != nullptr) {
        chain.push_back(base);
        base = base->parent;
    }
    if (base->handle < 0) {
        // Only a submitted directory whose own opening failed, which has no
        // subdirectories: nothing can be below it.
        error = ENOENT;
        Unlock(lock);
        return -1;
    }
    ++base->pins;
    opened.base = base;
    // Pinned, the base's handle stays open and unchanged until Settle.
    const int baseHandle = base->handle;
    Unlock(lock);
    int at = baseHandle;
    int handle = -1;
    for (std::size_t k = chain.size(); k-- > 0;) {
        Node* step = chain[k];
        const int next = openat(at, step->name.c_str(), kOpenDirectoryFlags);
        uint64_t device = 0, inode = 0;
        if (next < 0) {
            error = errno;
        } else if (IdentifyOpenFile(next, device, inode) != 0 ||
                   !SameDirectory(device, inode, step->device, step->inode)) {
            error = kDirectoryReplaced;
        }
        if (at != baseHandle) close(at);
        if (error != 0) {
            if (next >= 0) close(next);
            at = -1;
            break;
        }
        at = next;
    }
    if (error == 0) {
        handle = openat(at, node->name.c_str(), kOpenDirectoryFlags);
        if (handle < 0) error = errno;
        if (at != baseHandle) opened.parentHandle = at;
    }
    return handle;
}

void DirPool::Settle(Node* node, Opened& opened) {
    if (opened.base != nullptr) {
        --opened.base->pins;
        MaybeCloseHandle(opened.base);
    }
    Node* parent = node->parent;
    if (parent == nullptr) return;
    --parent->unopened;
    // The parent opened again serves its other subdirectories too, within
    // the bound.
    if (opened.parentHandle >= 0) {
        if (parent->handle < 0 && parent->unopened > 0 && openHandles_ < options_.maxOpenHandles) {
            parent->handle = opened.parentHandle;
            mostOpenHandles_ = std::max(mostOpenHandles_, ++openHandles_);
        } else {
            close(opened.parentHandle);
        }
    }
    MaybeCloseHandle(parent);
}

void DirPool::ReadNode(Node* node, int handle, std::unique_lock<std::mutex>& lock) {
    DirListing& listing = *node->listing;
    if (!ReadNames(handle, listing, readOptions_)) return;
    if (!SameDirectory(listing.device, listing.inode, node->device, node->inode)) {
        listing.Clear();
        listing.error = kDirectoryReplaced;
        return;
    }
    const std::size_t count = listing.entries.size();
    if (!threaded_ || count < options_.examineTogetherAbove) {
        ExamineEntries(handle, listing, 0, count);
    } else {
        ExamineJob job;
        job.listing = &listing;
        job.handle = handle;
        job.count = count;
        lock.lock();
        jobs_.push_back(&job);
        const size_t idle = idle_;
        lock.unlock();
        Wake(idle);
        RunJob(job, abort_);
        lock.lock();
        jobs_.erase(std::find(jobs_.begin(), jobs_.end(), &job));
        while (job.helpers > 0) jobDone_.wait(lock);
        lock.unlock();
        if (abort_.load(std::memory_order_relaxed)) listing.error = ECANCELED;
    }
    FinishListing(listing, readOptions_);
}

void DirPool::ListNode(Node* node, std::unique_lock<std::mutex>& lock) {
    node->state = NodeState::kListing;
    ++ahead_;
    if (!spare_.empty()) {
        node->listing = std::move(spare_.back());
        spare_.pop_back();
    } else {
        node->listing = std::make_unique<DirListing>();
    }
    // The handles used to open the directory are settled together with its
    // result, so that the lock is taken once per directory.
    int error = 0;
    Opened opened;
    const int handle = OpenNode(node, lock, error, opened);
    node->listing->Clear();
    if (handle < 0) {
        node->listing->error = error;
    } else {
        ReadNode(node, handle, lock);
        if (options_.prepare) options_.prepare(*node->listing);
    }
    // The subdirectories' nodes are made before the lock is taken again, so
    // that the lock is held only to link them in.
    std::list<Node> children;
    if (handle >= 0 && options_.descend != Descend::kNone &&
        !abort_.load(std::memory_order_relaxed)) {
        const DirListing& listing = *node->listing;
        for (const DirEntry& entry : listing.entries) {
            if (!ShouldDescend(entry, options_.descend)) continue;
            Node& child = children.emplace_back();
            child.self = std::prev(children.end());
            child.parent = node;
            child.name = listing.Name(entry);
            child.device = entry.device;
            child.inode = entry.inode;
        }
    }
    const std::size_t found = children.size();
    if (!threaded_) {
        Settle(node, opened);
        Complete(node, children, handle);
        return;
    }
    Acquire(lock);
    Settle(node, opened);
    Complete(node, children, handle);
    const bool wakeWalker = walkerWaiting_ && node == walk_.front();
    // Workers woken while the bound holds would only go back to sleep: the
    // walker wakes them once it has taken enough.
    std::size_t wakeWorkers = 0;
    if (found > 0 && idle_ > 0) {
        if (Full()) {
            throttled_ = true;
        } else {
            wakeWorkers = std::min(found, idle_);
        }
    }
    if (wakeWalker || wakeWorkers > 0) {
        // Woken threads want the lock at once: let it go first.
        lock.unlock();
        if (wakeWalker) resultReady_.notify_one();
        Wake(wakeWorkers);
        lock.lock();
    }
}

void DirPool::Complete(Node* node, std::list<Node>& children, int handle) {
    node->state = NodeState::kDone;
    aheadEntries_ += node->listing->entries.size();
    node->childCount = static_cast<uint32_t>(children.size());
    node->firstChild = children.empty() ? nullptr : &children.front();
    if (threaded_) {
        for (Node& child : children) {
            child.inWork = true;
            work_.push_back(&child);
        }
    }
    // Spliced as one run: the subdirectories stay next to each other.
    nodes_.splice(nodes_.end(), children);
    node->unopened = node->childCount;
    node->liveChildren = node->unopened;
    if (handle < 0) return;
    // Kept for the subdirectories while the bound allows; a submitted
    // directory always keeps it, as the base of every reopening below it.
    const bool keep =
        node->childCount > 0 && (node->parent == nullptr || openHandles_ < options_.maxOpenHandles);
    if (keep) {
        node->handle = handle;
        mostOpenHandles_ = std::max(mostOpenHandles_, ++openHandles_);
    } else {
        close(handle);
    }
}

void DirPool::MakePath(const Node* node, std::string& path) {
    const Node* parent = node->parent;
    if (parent == nullptr) {
        path = node->name;
    } else {
        // Directories are handed over breadth first: most share the parent
        // of the one before, or have it as their parent.
        if (parent->token != parentToken_) {
            if (parent->token == lastPathToken_) {
                parentPath_.swap(lastPath_);
            } else {
                std::vector<const Node*> chain;
                for (const Node* up = parent; up != nullptr; up = up->parent) chain.push_back(up);
                parentPath_.clear();
                for (std::size_t k = chain.size(); k-- > 0;) {
                    if (k + 1 != chain.size() && (parentPath_.empty() || parentPath_.back() != '/'))
                        parentPath_.push_back('/');
                    parentPath_.append(chain[k]->name);
                }
            }
            parentToken_ = parent->token;
        }
        path.assign(parentPath_);
        if (path.empty() || path.back() != '/') path.push_back('/');
        path.append(node->name);
    }
    lastPathToken_ = node->token;
    lastPath_.assign(path);
}

void DirPool::TakeHead(DirResult& result) {
    Node* head = walk_.front();
    walk_.pop_front();
    --ahead_;
    aheadEntries_ -= head->listing->entries.size();
    result.token = head->token;
    MakePath(head, result.path);
    std::swap(result.listing, *head->listing);
    // What the caller handed back is kept for a later directory, within
    // reason: a few per thread. A node may live on as the ancestor of
    // directories still to open: it keeps no listing.
    if (spare_.size() < 2 * options_.threads + 2 && head->listing->Footprint() <= kSpareFootprint)
        spare_.push_back(std::move(head->listing));
    head->listing.reset();
    // The subdirectories were all queued after the node's listing, and
    // none is freed before it is taken.
    auto child = head->childCount > 0 ? head->firstChild->self : nodes_.end();
    for (uint32_t k = 0; k < head->childCount; ++k, ++child) {
        child->token = ++lastToken_;
        walk_.push_back(&*child);
    }
    head->childCount = 0;
    head->firstChild = nullptr;
    Release(head);
}

bool DirPool::Next(DirResult& result) {
    if (abort_.load(std::memory_order_relaxed)) return false;
    std::unique_lock lock(mutex_, std::defer_lock);
    if (threaded_) Acquire(lock);
    for (;;) {
        if (abort_.load(std::memory_order_relaxed) || walk_.empty()) return false;
        Node* head = walk_.front();
        if (head->state == NodeState::kDone) break;
        if (head->state == NodeState::kQueued) {
            // No worker has started it (there are none, or they are all busy
            // further on): list it here rather than wait.
            ListNode(head, lock);
            continue;
        }
        walkerWaiting_ = true;
        resultReady_.wait(lock);
        walkerWaiting_ = false;
    }
    TakeHead(result);
    if (!threaded_ || idle_ == 0) return true;
    // Workers held back by the bound go on together once a quarter of it is
    // free again, not one at a time after every directory taken: each wake
    // costs a system call on both sides.
    size_t wake = 0;
    if (throttled_ && ahead_ <= options_.maxAhead - options_.maxAhead / 4 &&
        aheadEntries_ <= options_.maxAheadEntries - options_.maxAheadEntries / 4) {
        throttled_ = false;
        wake = idle_;
    } else if (!walk_.empty() && walk_.front()->state == NodeState::kQueued) {
        wake = 1;
    }
    if (wake > 0) {
        lock.unlock();
        Wake(wake);
    }
    return true;
}

void DirPool::WorkerLoop() {
    std::unique_lock lock(mutex_);
    for (;;) {
        Node* node = nullptr;
        ExamineJob* job = nullptr;
        while (!stopping_ && !abort_.load(std::memory_order_relaxed) &&
               (job = PickJob()) == nullptr && (node = PickWork()) == nullptr) {
            ++idle_;
            workReady_.wait(lock);
            --idle_;
        }
        if (stopping_ || abort_.load(std::memory_order_relaxed)) return;
        if (job != nullptr) {
            ++job->helpers;
            lock.unlock();
            RunJob(*job, abort_);
            lock.lock();
            if (--job->helpers == 0) jobDone_.notify_all();
            continue;
        }
        ListNode(node, lock);
    }
}

}  // namespace ravlin

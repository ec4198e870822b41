#include "platform/posix/dirpool.h"

#include <sched.h>

#include <algorithm>
#include <utility>

namespace ravlin {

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
    readOptions_.compare = options_.compare ? &options_.compare : nullptr;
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

DirPool::Node* DirPool::NewNode(std::string path, uint64_t token) {
    Node& node = nodes_.emplace_back();
    node.self = std::prev(nodes_.end());
    node.path = std::move(path);
    node.token = token;
    if (threaded_) {
        node.inWork = true;
        work_.push_back(&node);
    }
    return &node;
}

void DirPool::Release(Node* node) {
    // A node still queued for work is dropped when the queue reaches it.
    if (node->inWork) {
        node->state = NodeState::kTaken;
    } else {
        nodes_.erase(node->self);
    }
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
    if (Full()) return nullptr;
    while (!work_.empty()) {
        Node* node = work_.front();
        work_.pop_front();
        node->inWork = false;
        if (node->state == NodeState::kQueued) return node;
        if (node->state == NodeState::kTaken) nodes_.erase(node->self);
    }
    return nullptr;
}

void DirPool::ListNode(Node* node, std::unique_lock<std::mutex>& lock) {
    node->state = NodeState::kListing;
    ++ahead_;
    if (!spare_.empty()) {
        node->listing = std::move(spare_.back());
        spare_.pop_back();
    }
    if (threaded_) lock.unlock();
    ReadDirectory(node->path, node->listing, readOptions_);
    if (options_.prepare) options_.prepare(node->listing);
    // The subdirectories' paths are made before the lock is taken again, so
    // that the lock is held only to link them in.
    std::vector<std::string> children;
    if (options_.descend != Descend::kNone && !abort_.load(std::memory_order_relaxed)) {
        const DirListing& listing = node->listing;
        bool slashEnded = !node->path.empty() && node->path.back() == '/';
        for (const DirEntry& entry : listing.entries) {
            if (!ShouldDescend(entry, options_.descend)) continue;
            std::string_view name = listing.Name(entry);
            std::string& child = children.emplace_back();
            child.reserve(node->path.size() + 1 + name.size());
            child.append(node->path);
            if (!slashEnded) child.push_back('/');
            child.append(name);
        }
    }
    if (!threaded_) {
        Complete(node, children);
        return;
    }
    lock.lock();
    Complete(node, children);
    bool wakeWalker = walkerWaiting_ && node == walk_.front();
    size_t wakeWorkers = std::min(children.size(), idle_);
    if (wakeWalker || wakeWorkers > 0) {
        // Woken threads want the lock at once: let it go first.
        lock.unlock();
        if (wakeWalker) resultReady_.notify_one();
        Wake(wakeWorkers);
        lock.lock();
    }
}

void DirPool::Complete(Node* node, std::vector<std::string>& children) {
    node->state = NodeState::kDone;
    aheadEntries_ += node->listing.entries.size();
    node->children.reserve(children.size());
    for (std::string& child : children) node->children.push_back(NewNode(std::move(child), 0));
}

void DirPool::TakeHead(DirResult& result) {
    Node* head = walk_.front();
    walk_.pop_front();
    --ahead_;
    aheadEntries_ -= head->listing.entries.size();
    result.token = head->token;
    result.path.swap(head->path);
    std::swap(result.listing, head->listing);
    // What the caller handed back is kept for a later directory, within
    // reason: a few per thread.
    if (spare_.size() < 2 * options_.threads + 2) spare_.push_back(std::move(head->listing));
    for (Node* child : head->children) {
        child->token = ++lastToken_;
        walk_.push_back(child);
    }
    Release(head);
}

bool DirPool::Next(DirResult& result) {
    if (abort_.load(std::memory_order_relaxed)) return false;
    std::unique_lock lock(mutex_, std::defer_lock);
    if (threaded_) lock.lock();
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
    bool wasFull = Full();
    TakeHead(result);
    bool wake = threaded_ && idle_ > 0 &&
                (wasFull || (!walk_.empty() && walk_.front()->state == NodeState::kQueued));
    if (wake) {
        lock.unlock();
        Wake(1);
    }
    return true;
}

void DirPool::WorkerLoop() {
    std::unique_lock lock(mutex_);
    for (;;) {
        Node* node = nullptr;
        while (!stopping_ && !abort_.load(std::memory_order_relaxed) &&
               (node = PickWork()) == nullptr) {
            ++idle_;
            workReady_.wait(lock);
            --idle_;
        }
        if (stopping_ || abort_.load(std::memory_order_relaxed)) return;
        ListNode(node, lock);
    }
}

}  // namespace ravlin

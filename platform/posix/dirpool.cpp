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
    readOptions_.compare = options_.compare ? &options_.compare : nullptr;
    readOptions_.stop = &abort_;
    if (options_.threads > 1) {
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
    if (workers_.empty()) return slots_.size();
    std::lock_guard lock(mutex_);
    return slots_.size();
}

void DirPool::Submit(std::string path, uint64_t token) {
    if (workers_.empty()) {
        Slot& slot = slots_.emplace_back();
        slot.path = std::move(path);
        slot.token = token;
        return;
    }
    bool wake;
    {
        std::lock_guard lock(mutex_);
        Slot& slot = slots_.emplace_back();
        slot.path = std::move(path);
        slot.token = token;
        wake = CanClaim();
    }
    if (wake) workReady_.notify_one();
}

bool DirPool::CanClaim() const {
    return !abort_.load(std::memory_order_relaxed) && claimed_ < slots_.size() &&
           claimed_ < options_.maxAhead;
}

DirPool::Slot& DirPool::Claim() {
    Slot& slot = slots_[claimed_++];
    slot.state = SlotState::kListing;
    if (!spare_.empty()) {
        slot.listing = std::move(spare_.back());
        spare_.pop_back();
    }
    return slot;
}

void DirPool::ListInto(Slot& slot) {
    ReadDirectory(slot.path, slot.listing, readOptions_);
}

void DirPool::TakeHead(DirResult& result) {
    Slot& head = slots_.front();
    result.token = head.token;
    result.path.swap(head.path);
    std::swap(result.listing, head.listing);
    // What the caller handed back is kept for a later directory, within
    // reason: a few per thread.
    if (spare_.size() < 2 * options_.threads + 2) spare_.push_back(std::move(head.listing));
    slots_.pop_front();
    if (claimed_ > 0) --claimed_;
}

bool DirPool::Next(DirResult& result) {
    if (abort_.load(std::memory_order_relaxed)) return false;
    if (workers_.empty()) {
        if (slots_.empty()) return false;
        Slot& head = slots_.front();
        if (!spare_.empty() && head.listing.entries.capacity() == 0) {
            head.listing = std::move(spare_.back());
            spare_.pop_back();
        }
        ListInto(head);
        if (abort_.load(std::memory_order_relaxed)) return false;
        TakeHead(result);
        return true;
    }

    std::unique_lock lock(mutex_);
    for (;;) {
        if (abort_.load(std::memory_order_relaxed) || slots_.empty()) return false;
        Slot& head = slots_.front();
        if (head.state == SlotState::kDone) break;
        if (head.state == SlotState::kQueued) {
            // No worker has started it (they are all busy further on): list it
            // here rather than wait.
            Slot& mine = Claim();
            lock.unlock();
            ListInto(mine);
            lock.lock();
            mine.state = SlotState::kDone;
            continue;
        }
        resultReady_.wait(lock);
    }
    bool wasFull = claimed_ >= options_.maxAhead;
    TakeHead(result);
    bool wake = wasFull && CanClaim();
    lock.unlock();
    if (wake) workReady_.notify_one();
    return true;
}

void DirPool::WorkerLoop() {
    std::unique_lock lock(mutex_);
    for (;;) {
        workReady_.wait(lock, [this] {
            return stopping_ || abort_.load(std::memory_order_relaxed) || CanClaim();
        });
        if (stopping_ || abort_.load(std::memory_order_relaxed)) return;
        Slot& slot = Claim();
        lock.unlock();
        ListInto(slot);
        lock.lock();
        slot.state = SlotState::kDone;
        if (&slot == &slots_.front()) resultReady_.notify_one();
    }
}

}  // namespace ravlin

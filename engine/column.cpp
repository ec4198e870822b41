/*
 * Keeps a column's bytes either as a borrowed pointer into the file or as owned segments with one
 * gap, and changes from the first form to the second before anything is written. Logical offsets
 * turn into physical ones by skipping the gap. Inserts and removes bring the gap to the edit, grow
 * or shrink it, and let Settle trim it and enter the column in a list shared through the file
 * strategy, which compacts the columns that drop out.
 */
#include "engine/column.h"

#include <algorithm>
#include <cstring>

#include "engine/file.h"

namespace ravlin {

namespace {

[[noreturn]] void LostUnderMapping(FileStrategy* strategy) {
    throw FileException(FileException::Cause::changedOnDisk, -1,
                        strategy != nullptr ? strategy->FileName() : std::string(),
                        "another program shortened the file while it was open");
}

constexpr std::uint32_t kSettleSlack = 500;

std::unique_ptr<std::uint8_t[]> NewBlock(std::uint32_t length) {
    return std::unique_ptr<std::uint8_t[]>(new std::uint8_t[length]);
}

}  // namespace

Column::Column(FileStrategy* strategy) : strategy_(strategy) {}

Column::~Column() {
    // Release sets the gap size to 0 first. If this column is the list's pending one, the CloseGap
    // that UpdateGapList runs on it then returns at once.
    Release();
    UpdateGapList(false);
}

void Column::SetStored(std::uint32_t position, std::uint32_t size) {
    Release();
    position_ = position;
    size_ = size;
    dirty_ = position <= 1;
}

void Column::SetNew(std::uint32_t size) {
    Release();
    position_ = 1;
    size_ = size;
    dirty_ = true;
}

void Column::SetZeroed(std::uint32_t size) {
    Release();
    position_ = 0;
    size_ = size;
    dirty_ = true;
}

// The segment array gets one entry more than there are full segments, and it stays null when the
// size is a multiple of 4096: 8192 bytes give two blocks and a null entry, 5000 bytes give blocks
// of 4096 and 904. So even an empty column has an entry, by which EnsureFetched knows that it was
// fetched.
void Column::Fetch() {
    if (position_ > 1 && size_ > 0) {
        borrowed_ = strategy_->BorrowBytes(position_, size_, &block_);
        return;
    }
    std::uint32_t full = size_ >> kSegmentBits;
    std::uint32_t rest = size_ & kSegmentMask;
    segments_.clear();
    segments_.resize(full + 1);
    std::uint32_t blocks = full + (rest != 0 ? 1 : 0);
    for (std::uint32_t k = 0; k < blocks; ++k) {
        std::uint32_t length = k < full ? kSegmentSize : rest;
        auto block = NewBlock(length);
        if (position_ == 0) std::memset(block.get(), 0, length);
        segments_[k] = std::move(block);
    }
}

// The segments hold the bytes just as the borrowed piece did, without a gap,
// so offsets and piece boundaries stay where they were.
void Column::CopyBorrowed() {
    std::uint32_t full = size_ >> kSegmentBits;
    std::uint32_t rest = size_ & kSegmentMask;
    std::vector<std::unique_ptr<std::uint8_t[]>> fresh(full + 1);
    for (std::uint32_t k = 0; k < full + (rest != 0 ? 1 : 0); ++k) {
        std::uint32_t length = k < full ? kSegmentSize : rest;
        fresh[k] = NewBlock(length);
        // The new segments stay in a local array until every piece is copied, so after a throw the
        // column still holds its borrowed pointer and block.
        if (!CopyFromBlock(fresh[k].get(), borrowed_ + (k << kSegmentBits), length, block_)) {
            LostUnderMapping(strategy_);
        }
    }
    segments_.swap(fresh);
    DropBorrowed();
}

void Column::DropBorrowed() {
    borrowed_ = nullptr;
    ReadBlock* block = block_;
    block_ = nullptr;
    ReleaseReadBlock(block);
}

const std::uint8_t* Column::ReadPointer(std::uint32_t offset) {
    EnsureFetched();
    if (borrowed_ != nullptr) return borrowed_ + offset;
    return Physical(ToPhysical(offset));
}

std::uint8_t* Column::WritePointer(std::uint32_t offset) {
    dirty_ = true;
    EnsureOwned();
    return Physical(ToPhysical(offset));
}

std::uint32_t Column::ContiguousAt(std::uint32_t offset) {
    EnsureFetched();
    // Borrowed bytes are cut at the boundaries their segments will have,
    // so a piece stays whole when a write copies them.
    if (borrowed_ != nullptr)
        return std::min(kSegmentSize - (offset & kSegmentMask), size_ - offset);
    // With a gap of 1000 bytes at 5000, offset 4500 yields 500 bytes, up to the gap. Offset 5000
    // maps to physical 6000 and yields 2192, up to the segment end at 8192, if the column goes on
    // that far. At the column's end the result is 0.
    if (offset < gapPosition_) {
        return std::min(kSegmentSize - (offset & kSegmentMask), gapPosition_ - offset);
    }
    std::uint32_t physical = offset + gapSize_;
    return std::min(kSegmentSize - (physical & kSegmentMask), size_ - offset);
}

void Column::MoveGap(std::uint32_t target) {
    if (gapSize_ == 0) {
        gapPosition_ = target;
        return;
    }
    if (target > gapPosition_) {
        // Forward: bytes after the gap move down, one segment-bounded chunk
        // at a time.
        while (gapPosition_ < target) {
            std::uint32_t destination = gapPosition_;
            // A chunk stops at the destination's segment end, the target or the source's segment
            // end, whichever comes first. Moving a 300-byte gap from 4000 to 5000 takes chunks of
            // 96 and 904 bytes.
            std::uint32_t count = std::min((destination | kSegmentMask) + 1, target) - destination;
            std::uint32_t source = destination + gapSize_;
            count = std::min(count, kSegmentSize - (source & kSegmentMask));
            std::memmove(Physical(destination), Physical(source), count);
            gapPosition_ += count;
        }
    } else if (target < gapPosition_) {
        // The left side adds the bytes behind the gap to those that InsertBytes would copy to
        // split the target's segment; the right side is what walking back moves. With size 10000
        // and the gap at 9000, target 2000 costs 1000 + 2000 against 7000, so the gap is closed.
        if ((size_ - gapPosition_) + (target & kSegmentMask) < gapPosition_ - target) {
            // Compacting moves fewer bytes than walking the gap back.
            CloseGap();
            gapPosition_ = target;
            return;
        }
        while (gapPosition_ > target) {
            std::uint32_t destinationEnd = gapPosition_ + gapSize_;
            // Subtracting 1 before masking assigns an end on a boundary to the segment below it:
            // 8192 gives a start of 4096, not an empty chunk.
            std::uint32_t destinationStart =
                std::max((destinationEnd - 1) & ~kSegmentMask, target + gapSize_);
            std::uint32_t count = destinationEnd - destinationStart;
            std::uint32_t sourceEnd = gapPosition_;
            count = std::min(count, sourceEnd - ((sourceEnd - 1) & ~kSegmentMask));
            std::memmove(Physical(destinationEnd - count), Physical(sourceEnd - count), count);
            gapPosition_ -= count;
        }
    }
}

void Column::CloseGap() {
    if (gapSize_ == 0) return;
    MoveGap(size_);
    std::size_t k = gapPosition_ >> kSegmentBits;
    std::uint32_t off = gapPosition_ & kSegmentMask;
    if (off == 0) {
        if (k < segments_.size()) FreeSegment(k);
    } else {
        if (off + gapSize_ > kSegmentSize && k + 1 < segments_.size()) FreeSegment(k + 1);
        // The last segment is cut to its used length, so a closed column has no spare bytes and
        // the next insert must bring new segments.
        auto block = NewBlock(off);
        std::memcpy(block.get(), segments_[k].get(), off);
        segments_[k] = std::move(block);
    }
    segments_.resize(k + 1);
    gapSize_ = 0;
}

void Column::InsertBytes(std::uint32_t offset, std::uint32_t count) {
    EnsureOwned();
    dirty_ = true;
    MoveGap(offset);
    if (count > gapSize_) {
        // The gap grows by whole segments, with the shortfall rounded up. If it already runs into
        // the next segment, the new ones go between the two. Otherwise they go before segment i,
        // whose bytes behind the gap then lie n segments further on, just where ToPhysical looks
        // for them.
        std::uint32_t n = (count - gapSize_ + kSegmentMask) >> kSegmentBits;
        std::size_t i = gapPosition_ >> kSegmentBits;
        std::size_t at = i;
        bool split = false;
        if (((gapPosition_ + gapSize_) >> kSegmentBits) > i) {
            at = i + 1;
        } else {
            split = (gapPosition_ & kSegmentMask) != 0;
        }
        std::vector<std::unique_ptr<std::uint8_t[]>> fresh(n);
        for (auto& block : fresh) block = NewBlock(kSegmentSize);
        segments_.insert(segments_.begin() + static_cast<std::ptrdiff_t>(at),
                         std::make_move_iterator(fresh.begin()),
                         std::make_move_iterator(fresh.end()));
        gapSize_ += n * kSegmentSize;
        // Only the bytes before the gap need copying. Inserting 100 bytes at 5000 with no gap
        // copies 904 bytes and leaves a gap of 3996 at 5100; the old byte 5000 is then at physical
        // 9096.
        if (split) {
            std::memcpy(segments_[i].get(), segments_[i + n].get(), gapPosition_ & kSegmentMask);
        }
    }
    gapPosition_ += count;
    gapSize_ -= count;
    size_ += count;
    Settle();
}

void Column::RemoveBytes(std::uint32_t offset, std::uint32_t count) {
    EnsureOwned();
    dirty_ = true;
    if (count == 0) return;
    // The gap must touch the removed range so that the two can merge. A gap already inside the
    // range stays, and no bytes move.
    if (gapSize_ > 0) {
        if (gapPosition_ < offset) {
            MoveGap(offset);
        } else if (gapPosition_ > offset + count) {
            MoveGap(offset + count);
        }
    }
    gapPosition_ = offset;
    gapSize_ += count;
    size_ -= count;

    // Whole segments inside the gap go at once.
    std::size_t first = (offset >> kSegmentBits) + ((offset & kSegmentMask) != 0 ? 1 : 0);
    std::size_t last = (offset + gapSize_) >> kSegmentBits;
    if (last > first) {
        segments_.erase(segments_.begin() + static_cast<std::ptrdiff_t>(first),
                        segments_.begin() + static_cast<std::ptrdiff_t>(last));
        gapSize_ -= static_cast<std::uint32_t>(last - first) * kSegmentSize;
    }

    // A gap at the very end that reaches into a segment of its own frees it.
    std::size_t endSegment = (gapPosition_ + gapSize_) >> kSegmentBits;
    if (size_ == gapPosition_ && endSegment > (gapPosition_ >> kSegmentBits)) {
        if (endSegment < segments_.size()) FreeSegment(endSegment);
        gapSize_ -= (size_ + gapSize_) & kSegmentMask;
    }

    if (gapSize_ >= kSegmentSize) {
        // The gap spans the end of one segment and the start of the next:
        // pull the rest of the next one down and free it.
        std::uint32_t e = (gapPosition_ + gapSize_) & kSegmentMask;
        std::uint32_t m = std::min(kSegmentSize - e, size_ - gapPosition_);
        if (m > 0) std::memmove(Physical(gapPosition_), Physical(gapPosition_ + gapSize_), m);
        std::size_t j = (gapPosition_ + kSegmentMask) >> kSegmentBits;
        if (j < segments_.size()) {
            if (m + e >= kSegmentSize) {
                segments_.erase(segments_.begin() + static_cast<std::ptrdiff_t>(j));
            } else {
                FreeSegment(j);
            }
        }
        gapSize_ -= m + e;
        gapPosition_ += m;
    }
    Settle();
}

void Column::Settle() {
    std::uint32_t gapEnd = gapPosition_ + gapSize_;
    // The gap must end on a boundary, so that the tail starts a segment, and must exceed the tail
    // by the slack. With size 7300 and a gap of 1192 at 7000, the 300 tail bytes move to 7892 and
    // the gap shrinks to 892.
    if (gapSize_ > 0 && (gapEnd & kSegmentMask) == 0 && gapEnd >= size_ + kSettleSlack) {
        // A short tail does not keep a segment of its own.
        std::uint32_t tail = size_ - gapPosition_;
        std::size_t last = gapEnd >> kSegmentBits;
        if (tail > 0) std::memmove(Physical(gapEnd - tail), Physical(gapEnd), tail);
        if (last < segments_.size()) FreeSegment(last);
        gapSize_ -= tail;
    }
    UpdateGapList(gapSize_ > 0);
}

void Column::UpdateGapList(bool open) {
    if (strategy_ == nullptr || strategy_->gapList == nullptr) return;
    OpenGapList& list = *strategy_->gapList;
    // Eviction takes two calls: a column pushed out of the slots becomes pending and loses its gap
    // at the next call. If that call comes from the pending column itself, it still takes the
    // first slot, with a gap of size 0.
    if (list.pending != nullptr) {
        Column* pending = list.pending;
        list.pending = nullptr;
        pending->CloseGap();
    }
    // The eleven pointers lie one after the other; `pending` is the sentinel.
    Column** slots = list.columns;
    int i = 0;
    while (i < OpenGapList::kSize && slots[i] != this) ++i;
    if (!open) {
        if (i < OpenGapList::kSize) slots[i] = nullptr;
        return;
    }
    if (i == OpenGapList::kSize) {
        list.pending = slots[OpenGapList::kSize - 1];
        i = OpenGapList::kSize - 1;
    }
    for (; i > 0; --i) slots[i] = slots[i - 1];
    slots[0] = this;
}

Column* Column::AuxColumn() {
    if (!auxColumn_) auxColumn_ = std::make_unique<Column>(strategy_);
    return auxColumn_.get();
}

void Column::CopyOut(std::uint32_t offset, void* destination, std::uint32_t count) {
    auto* out = static_cast<std::uint8_t*>(destination);
    if (count == 0) return;
    EnsureFetched();
    if (borrowed_ != nullptr) {
        if (!CopyFromBlock(out, borrowed_ + offset, count, block_)) LostUnderMapping(strategy_);
        return;
    }
    ColumnIterator it(this, offset, offset + count);
    while (it.Next()) {
        std::memcpy(out, it.Data(), it.Length());
        out += it.Length();
    }
}

void Column::CopyIn(std::uint32_t offset, const void* source, std::uint32_t count) {
    const auto* in = static_cast<const std::uint8_t*>(source);
    ColumnIterator it(this, offset, offset + count);
    while (it.Next()) {
        std::memcpy(it.WriteData(), in, it.Length());
        in += it.Length();
    }
}

void Column::FillZero(std::uint32_t offset, std::uint32_t count) {
    ColumnIterator it(this, offset, offset + count);
    while (it.Next()) std::memset(it.WriteData(), 0, it.Length());
}

void Column::SaveAt(std::uint32_t fileOffset) {
    position_ = fileOffset;
    if (size_ > 0) {
        strategy_->Seek(fileOffset);
        ColumnIterator it(this, 0, size_);
        while (it.Next()) strategy_->Write(it.Data(), it.Length());
    }
    dirty_ = false;
}

void Column::Release() {
    DropBorrowed();
    segments_.clear();
    gapPosition_ = 0;
    gapSize_ = 0;
    if (size_ == 0) {
        position_ = 0;
        dirty_ = false;
    }
}

bool ColumnIterator::Next() {
    // Skipping the previous piece here lets NextAtMost shorten length_ afterwards: the next call
    // resumes right behind the shortened piece.
    offset_ += length_;
    length_ = 0;
    if (offset_ >= end_) return false;
    length_ = std::min(column_->ContiguousAt(offset_), end_ - offset_);
    if (length_ == 0) return false;
    if (column_->borrowed_ != nullptr) {
        data_ = const_cast<std::uint8_t*>(column_->borrowed_ + offset_);
    } else {
        data_ = column_->Physical(column_->ToPhysical(offset_));
    }
    return true;
}

std::uint8_t* ColumnIterator::WriteData() {
    if (column_->borrowed_ != nullptr) {
        column_->CopyBorrowed();
        // The old pointer belonged to the borrowed block. length_ still holds, because
        // ContiguousAt cuts borrowed bytes at segment ends.
        data_ = column_->Physical(column_->ToPhysical(offset_));
    }
    column_->dirty_ = true;
    return data_;
}

bool ColumnIterator::NextAtMost(std::uint32_t max) {
    if (!Next()) return false;
    length_ = std::min(length_, max);
    return length_ > 0;
}

}  // namespace ravlin

/*
 * Puts a header in front of each object that records its arena, or null for the heap, so that
 * delete can return the memory without being told its origin. The arena serves a request from the
 * free list of its size class first and otherwise cuts it from the current slab.
 */
#include "engine/arena.h"

#include <new>

namespace ravlin {

namespace {

// Every object is preceded by a header that tells where its memory came
// from and how much of it there is; it keeps the object aligned to 16.
struct alignas(16) Header {
    ObjectArena* arena;
    std::size_t size;
};
static_assert(sizeof(Header) == ObjectArena::kGrain);

void* Place(std::size_t n, ObjectArena* arena) {
    std::size_t total = sizeof(Header) + n;
    void* memory;
    // The header counts towards the limit: an object of 496 bytes still fits the arena, one of 497
    // goes to the heap.
    if (arena != nullptr && total <= ObjectArena::kLargest) {
        memory = arena->Allocate(total);
    } else {
        arena = nullptr;
        memory = ::operator new(total);
    }
    auto* header = static_cast<Header*>(memory);
    header->arena = arena;
    header->size = total;
    return header + 1;
}

void Remove(void* object) {
    if (object == nullptr) return;
    Header* header = static_cast<Header*>(object) - 1;
    if (header->arena != nullptr) {
        header->arena->Free(header, header->size);
    } else {
        ::operator delete(header);
    }
}

}  // namespace

ObjectArena::~ObjectArena() = default;

void* ObjectArena::Allocate(std::size_t n) {
    std::size_t sizeClass = ClassOf(n);
    if (FreePiece* piece = freeLists[sizeClass]) {
        freeLists[sizeClass] = piece->next;
        return piece;
    }
    std::size_t bytes = sizeClass * kGrain;
    // A new slab abandons the unused tail of the old one.
    if (next == nullptr || static_cast<std::size_t>(end - next) < bytes) {
        slabs.emplace_back(new std::byte[kSlabSize]);
        next = slabs.back().get();
        end = next + kSlabSize;
    }
    void* piece = next;
    next += bytes;
    return piece;
}

// The size must give the same class as at allocation: 40 bytes round up to class 3, a 48-byte
// piece. The list link overwrites the piece's first bytes.
void ObjectArena::Free(void* piece, std::size_t n) {
    std::size_t sizeClass = ClassOf(n);
    auto* freed = static_cast<FreePiece*>(piece);
    freed->next = freeLists[sizeClass];
    freeLists[sizeClass] = freed;
}

void* ArenaObject::operator new(std::size_t n) {
    return Place(n, nullptr);
}

void* ArenaObject::operator new(std::size_t n, ObjectArena* arena) {
    return Place(n, arena);
}

void ArenaObject::operator delete(void* object) {
    Remove(object);
}

void ArenaObject::operator delete(void* object, ObjectArena*) {
    Remove(object);
}

}  // namespace ravlin

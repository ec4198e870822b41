// ObjectArena: the memory of the many small objects that make up a loaded
// file's tree of views (stored tables, their columns and formats).
//
// A catalog holds tens of thousands of nested views, each with a handful of
// such objects; taking them one by one from the general heap and giving them
// back one by one on close costs more than reading the file. An arena hands
// out memory from 64 KiB slabs, in the order the objects are made (so the
// objects of one view lie together), keeps freed pieces on a list per size
// for reuse, and gives the slabs back all at once when it goes.
//
// `ArenaObject` is the base of the classes that may live in an arena:
// `new (arena) T(...)` places one there (on the heap when the arena is
// null), plain `new T(...)` on the heap, and `delete` returns the memory to
// wherever it came from. Every object in an arena must be destroyed before
// the arena.
//
// Errors: std::bad_alloc as from the heap. Threading: one thread at a time
// per arena, like the engine objects that use it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace ravlin {

class ObjectArena {
  public:
    // Pieces are multiples of this; larger requests than kLargest go to
    // the heap.
    static constexpr std::size_t kGrain = 16;
    static constexpr std::size_t kLargest = 512;
    static constexpr std::size_t kSlabSize = 64 * 1024;

    ObjectArena() = default;
    ~ObjectArena();
    ObjectArena(const ObjectArena&) = delete;
    ObjectArena& operator=(const ObjectArena&) = delete;

    // `n` bytes (at most kLargest), aligned to kGrain.
    void* Allocate(std::size_t n);
    // Gives back a piece that Allocate(n) handed out.
    void Free(void* piece, std::size_t n);

  private:
    struct FreePiece {
        FreePiece* next;
    };
    static std::size_t ClassOf(std::size_t n) { return (n + kGrain - 1) / kGrain; }

    FreePiece* freeLists[kLargest / kGrain + 1] = {};
    std::vector<std::unique_ptr<std::byte[]>> slabs;
    std::byte* next = nullptr;
    std::byte* end = nullptr;
};

class ArenaObject {
  public:
    static void* operator new(std::size_t n);
    static void* operator new(std::size_t n, ObjectArena* arena);
    static void operator delete(void* object);
    // Used only when a constructor throws.
    static void operator delete(void* object, ObjectArena* arena);
};

}  // namespace ravlin

// Fixed-size blocks for objects made and dropped in great numbers (one per
// membership, say): a class that derives from Mox::Pooled<Itself> takes its
// memory from a free list of blocks carved out of larger chunks, so making
// and dropping one costs a few instructions instead of a trip through the
// allocator. Blocks go back to the list, never to the system. The chunks come
// from regions mapped for the pools (detail::poolMemory), whose pages are
// made resident many at a time, not one page fault each. Under the
// address sanitizer the pool steps aside, so that every object keeps its own
// checked allocation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

namespace Mox {

// Gives back memory from ::operator new, telling its size where the
// compiler knows sized deallocation: a checked build then reports a size
// that differs from the one taken.
inline void sizedDelete(void* p, [[maybe_unused]] size_t n) {
#ifdef __cpp_sized_deallocation
  ::operator delete(p, n);
#else
  ::operator delete(p);
#endif
}

namespace detail {
// n bytes aligned to `align` (a power of two, at most a page) for a pool's
// chunk, never given back. Below a page's alignment they come from regions
// mapped for the pools alone and made resident in steps of many pages
// rather than one page fault a page; page-aligned ones from the allocator.
// Raises std::bad_alloc when the system has no more.
void* poolMemory(size_t n, size_t align);
// The bytes poolMemory handed out of its regions so far.
size_t poolMemoryTaken();
}  // namespace detail

class BlockPool {
 public:
  // Blocks of `size` bytes, each aligned to `align` (a power of two; at
  // least a pointer's).
  explicit BlockPool(size_t size, size_t align = alignof(std::max_align_t))
      : size_(roundUp(size, align)) {}
  BlockPool(const BlockPool&) = delete;
  BlockPool& operator=(const BlockPool&) = delete;

  void* take() {
    if (!free_) refill();
    Free* f = free_;
    free_ = f->next;
    return f;
  }
  void give(void* p) {
    Free* f = static_cast<Free*>(p);
    f->next = free_;
    free_ = f;
  }
  size_t blockSize() const { return size_; }

 private:
  struct Free {
    Free* next;
  };
  static constexpr size_t kBlocksPerChunk = 64;
  static constexpr size_t kChunkAlign = alignof(std::max_align_t);
  static size_t roundUp(size_t n, size_t align) {
    const size_t a = align < alignof(Free) ? alignof(Free) : align;
    const size_t m = n < sizeof(Free) ? sizeof(Free) : n;
    return (m + a - 1) / a * a;
  }
  void refill() {
    char* chunk = static_cast<char*>(detail::poolMemory(size_ * kBlocksPerChunk, kChunkAlign));
    for (size_t i = kBlocksPerChunk; i > 0; --i) give(chunk + (i - 1) * size_);
  }

  size_t size_;
  Free* free_ = nullptr;
};

#if defined(__SANITIZE_ADDRESS__)
#define MOX_POOL_OFF 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MOX_POOL_OFF 1
#endif
#endif

template <class T>
class Pooled {
 public:
#ifndef MOX_POOL_OFF
  static void* operator new(size_t n) { return n == sizeof(T) ? pool().take() : ::operator new(n); }
  static void operator delete(void* p, size_t n) {
    if (!p) return;
    if (n == sizeof(T)) {
      pool().give(p);
    } else {
      ::operator delete(p);
    }
  }
#endif

 private:
  static BlockPool& pool() {
    // Never destroyed: objects may be dropped during exit. Blocks are as
    // aligned as T asks, no more: a T of 120 bytes takes 120, not 128.
    static BlockPool* p = new BlockPool(sizeof(T), alignof(T));
    return *p;
  }
};

// Chunks of kChunk bytes aligned to their size, for the slab pools below:
// carved out of regions taken through detail::poolMemory (page-aligned, so
// from the allocator), and shared, so that a
// chunk one pool emptied serves any other. Regions are never given back.
class ChunkSource {
 public:
  static constexpr size_t kChunk = 4096;
  static constexpr size_t kChunksPerRegion = 64;
  static void* take() {
    ChunkSource& s = instance();
    if (Free* f = s.free_) {
      s.free_ = f->next;
      return f;
    }
    if (s.next_ == s.end_) {
      s.next_ = static_cast<char*>(detail::poolMemory(kChunk * kChunksPerRegion, kChunk));
      s.end_ = s.next_ + kChunk * kChunksPerRegion;
    }
    void* c = s.next_;
    s.next_ += kChunk;
    return c;
  }
  static void give(void* chunk) {
    ChunkSource& s = instance();
    Free* f = static_cast<Free*>(chunk);
    f->next = s.free_;
    s.free_ = f;
  }

 private:
  struct Free {
    Free* next;
  };
  static ChunkSource& instance() {
    // Never destroyed: chunks may be given back during exit.
    static ChunkSource* s = new ChunkSource;
    return *s;
  }
  Free* free_ = nullptr;
  char* next_ = nullptr;
  char* end_ = nullptr;
};

// Blocks of one size in chunks from ChunkSource; a block finds its chunk
// from its address. Unlike BlockPool, a chunk whose blocks are all free goes
// back to the chunk source at once: the blocks that collections give up
// while they grow (1 entry, then 2, then 4) end up serving the larger
// blocks instead of staying reserved for their size for good.
class SlabPool {
 public:
  static constexpr size_t kChunk = ChunkSource::kChunk;
  explicit SlabPool(size_t size)
      : size_(roundUp(size)), perChunk_(uint32_t((kChunk - kHeader) / size_)) {}
  SlabPool(const SlabPool&) = delete;
  SlabPool& operator=(const SlabPool&) = delete;

  void* take() {
    Chunk* c = partial_ ? partial_ : newChunk();
    Free* f = c->free;
    c->free = f->next;
    if (++c->used == perChunk_) unlink(c);  // full: off the list
    return f;
  }
  void give(void* p) {
    Chunk* c = reinterpret_cast<Chunk*>(reinterpret_cast<uintptr_t>(p) & ~uintptr_t(kChunk - 1));
    Free* f = static_cast<Free*>(p);
    f->next = c->free;
    c->free = f;
    if (c->used-- == perChunk_) link(c);  // was full
    if (c->used == 0) {
      unlink(c);
      ChunkSource::give(c);
    }
  }
  size_t blockSize() const { return size_; }
  uint32_t blocksPerChunk() const { return perChunk_; }

 private:
  struct Free {
    Free* next;
  };
  struct Chunk {
    Chunk* prev;
    Chunk* next;
    Free* free;
    uint32_t used;
  };
  static constexpr size_t kAlign = alignof(std::max_align_t);
  static constexpr size_t kHeader = (sizeof(Chunk) + kAlign - 1) / kAlign * kAlign;
  static size_t roundUp(size_t n) {
    const size_t m = n < sizeof(Free) ? sizeof(Free) : n;
    return (m + kAlign - 1) / kAlign * kAlign;
  }
  // Chunks with free blocks, linked through prev and next.
  void link(Chunk* c) {
    c->prev = nullptr;
    c->next = partial_;
    if (partial_) partial_->prev = c;
    partial_ = c;
  }
  void unlink(Chunk* c) {
    if (c->prev) {
      c->prev->next = c->next;
    } else {
      partial_ = c->next;
    }
    if (c->next) c->next->prev = c->prev;
    c->prev = c->next = nullptr;
  }
  Chunk* newChunk() {
    Chunk* c = static_cast<Chunk*>(ChunkSource::take());
    c->used = 0;
    c->free = nullptr;
    char* base = reinterpret_cast<char*>(c) + kHeader;
    for (size_t i = perChunk_; i > 0; --i) {
      Free* f = reinterpret_cast<Free*>(base + (i - 1) * size_);
      f->next = c->free;
      c->free = f;
    }
    link(c);
    return c;
  }

  size_t size_;
  uint32_t perChunk_;
  Chunk* partial_ = nullptr;
};

// Blocks of any size up to kMaxSize bytes from one SlabPool per multiple of
// kStep: for the small blocks that collections make and drop as they grow
// and shrink. A block is given back with the size it was taken with.
class SizedPools {
 public:
  static constexpr size_t kStep = 16;
  static constexpr size_t kMaxSize = 256;
  static void* take(size_t n) {
#ifndef MOX_POOL_OFF
    if (n <= kMaxSize) return pool(n).take();
#endif
    return ::operator new(n);
  }
  static void give(void* p, size_t n) {
#ifndef MOX_POOL_OFF
    if (n <= kMaxSize) {
      pool(n).give(p);
      return;
    }
#endif
    sizedDelete(p, n);
  }

 private:
  static SlabPool& pool(size_t n) {
    const size_t i = n == 0 ? 0 : (n - 1) / kStep;
    // Never destroyed: blocks may be given back during exit.
    static SlabPool* pools[kMaxSize / kStep] = {};
    if (!pools[i]) pools[i] = new SlabPool((i + 1) * kStep);
    return *pools[i];
  }
};

// An allocator whose single objects come from a pool per type (the nodes of
// a std::map, say); arrays go to the allocator.
template <class T>
struct PoolAllocator {
  using value_type = T;
  PoolAllocator() = default;
  template <class U>
  PoolAllocator(const PoolAllocator<U>&) {}
  T* allocate(size_t n) {
#ifndef MOX_POOL_OFF
    if (n == 1) return static_cast<T*>(pool().take());
#endif
    return static_cast<T*>(::operator new(n * sizeof(T)));
  }
  void deallocate(T* p, size_t n) {
#ifndef MOX_POOL_OFF
    if (n == 1) {
      pool().give(p);
      return;
    }
#endif
    sizedDelete(p, n * sizeof(T));
  }
  template <class U>
  bool operator==(const PoolAllocator<U>&) const {
    return true;
  }

 private:
  static BlockPool& pool() {
    // Never destroyed, as above.
    static BlockPool* p = new BlockPool(sizeof(T), alignof(T));
    return *p;
  }
};

// An allocator whose blocks of up to SizedPools::kMaxSize bytes come from
// the pools by size (the nodes of a B-tree, say); larger ones go to the
// allocator.
template <class T>
struct SizedAllocator {
  using value_type = T;
  SizedAllocator() = default;
  template <class U>
  SizedAllocator(const SizedAllocator<U>&) {}
  T* allocate(size_t n) { return static_cast<T*>(SizedPools::take(n * sizeof(T))); }
  void deallocate(T* p, size_t n) { SizedPools::give(p, n * sizeof(T)); }
  template <class U>
  bool operator==(const SizedAllocator<U>&) const {
    return true;
  }
};

}  // namespace Mox

// Fixed-size blocks for objects made and dropped in great numbers (one per
// membership, say): a class that derives from Mox::Pooled<Itself> takes its
// memory from a free list of blocks carved out of larger chunks, so making
// and dropping one costs a few instructions instead of a trip through the
// allocator. Blocks go back to the list, never to the allocator. Under the
// address sanitizer the pool steps aside, so that every object keeps its own
// checked allocation.
#pragma once

#include <cstddef>
#include <new>

namespace Mox {

class BlockPool {
 public:
  explicit BlockPool(size_t size) : size_(roundUp(size)) {}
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
  static size_t roundUp(size_t n) {
    const size_t a = alignof(std::max_align_t);
    const size_t m = n < sizeof(Free) ? sizeof(Free) : n;
    return (m + a - 1) / a * a;
  }
  void refill() {
    char* chunk = static_cast<char*>(::operator new(size_ * kBlocksPerChunk));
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
    // Never destroyed: objects may be dropped during exit.
    static BlockPool* p = new BlockPool(sizeof(T));
    return *p;
  }
};

}  // namespace Mox

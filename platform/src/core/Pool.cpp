// The memory behind the pools of Mox/Pool.h.
#include "Mox/Pool.h"

#include <sys/mman.h>

#include <cstdint>
#include <new>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

namespace Mox::detail {

namespace {

// Address space is mapped kRegion bytes at a time (large, so that the
// resident tail a region leaves behind is rare) and made resident
// kResident bytes at a time, each step by one call: a process that grows
// touches fresh pages for every new object, and a page faulted in one at a
// time costs well over a microsecond on its own. Nothing is given back.
constexpr size_t kPage = 4096;
constexpr size_t kRegion = size_t(64) << 20;
constexpr size_t kResident = size_t(64) << 10;

struct Regions {
  char* next = nullptr;      // the first byte not handed out
  char* resident = nullptr;  // the first byte not made resident yet
  char* end = nullptr;
  size_t taken = 0;  // bytes handed out of the regions
};

Regions& regions() {
  static Regions r;
  return r;
}

char* alignUp(char* p, size_t a) {
  return reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(p) + a - 1) & ~uintptr_t(a - 1));
}

}  // namespace

void* poolMemory(size_t n, size_t align) {
  Regions& r = regions();
  if (align >= kPage) {
    // Carved from a region, a page-aligned chunk would leave the gap before
    // it resident and unused; it comes from the allocator, untouched until
    // used.
    return ::operator new(n, std::align_val_t(align));
  }
  char* p = r.next ? alignUp(r.next, align) : nullptr;
  if (!p || n > size_t(r.end - p)) {
    // A new region; what is left of the old one stays unused.
    const size_t len = n + align > kRegion ? (n + align + kPage - 1) / kPage * kPage : kRegion;
    void* m = ::mmap(nullptr, len, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) throw std::bad_alloc();
    r.next = r.resident = static_cast<char*>(m);
    r.end = r.next + len;
    p = alignUp(r.next, align);
  }
  r.next = p + n;
  r.taken += n;
  if (r.next > r.resident) {
    // A kernel without MADV_POPULATE_WRITE refuses it: the pages then fault
    // in as they are first written.
    const size_t want = (size_t(r.next - r.resident) + kResident - 1) / kResident * kResident;
    const size_t len = want < size_t(r.end - r.resident) ? want : size_t(r.end - r.resident);
    ::madvise(r.resident, len, MADV_POPULATE_WRITE);
    r.resident += len;
  }
  return p;
}

size_t poolMemoryTaken() { return regions().taken; }

}  // namespace Mox::detail

// Intrusive reference counting: the base of every entity, state machine and
// reactor, and the smart pointers that hold them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>

namespace Mox {

class Type;

class PtrInterface {
 public:
  PtrInterface() = default;
  PtrInterface(const PtrInterface&) : refs_(0) {}
  PtrInterface& operator=(const PtrInterface&) { return *this; }

  // Framework virtuals, in slot order.
  virtual void hasNotificationActiveIs(bool) {}
  virtual void moxAuditErrors() const {}
  virtual void auditErrors() const {}
  virtual void isNondestructingIs(bool) {}
  virtual void zeroReferencesIs(bool) {}
  virtual const Type* fwkType() const { return nullptr; }

  void newRef() const noexcept { ++refs_; }
  // Releasing a reference that is not the last is a decrement where it is
  // written; the last one goes out of line.
  void deleteRef() const {
    if (--refs_ == 0) lastReferenceGone();
  }
  uint32_t references() const noexcept { return refs_; }
  // True while the object's destructor runs.
  bool dying() const noexcept { return refs_ >= kDying; }

 protected:
  virtual ~PtrInterface();

 private:
  template <class T>
  friend class Pinned;
  // A pinned object goes with only its own pin left: its destructor runs as
  // a dying object's does.
  void unpin() const noexcept { refs_ = kDying; }
  // The count reached zero: the watchers hear it, then the object goes
  // unless one of them took a new reference.
  [[gnu::noinline]] void lastReferenceGone() const;

  static constexpr uint32_t kDying = 0x80000000u;
  mutable uint32_t refs_ = 0;
};

// A counted reference; may be null.
template <class T>
class Ptr {
 public:
  using element_type = T;

  Ptr() noexcept = default;
  Ptr(std::nullptr_t) noexcept {}
  Ptr(T* p) noexcept : p_(p) { acquire(); }
  Ptr(const Ptr& o) noexcept : p_(o.p_) { acquire(); }
  Ptr(Ptr&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  Ptr(const Ptr<U>& o) noexcept : p_(o.ptr()) { acquire(); }
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  Ptr(Ptr<U>&& o) noexcept : p_(o.release()) {}
  ~Ptr() { reset(); }

  Ptr& operator=(const Ptr& o) {
    Ptr(o).swap(*this);
    return *this;
  }
  Ptr& operator=(Ptr&& o) noexcept {
    Ptr(std::move(o)).swap(*this);
    return *this;
  }
  Ptr& operator=(T* p) {
    Ptr(p).swap(*this);
    return *this;
  }
  Ptr& operator=(std::nullptr_t) {
    reset();
    return *this;
  }

  T* ptr() const noexcept { return p_; }
  T* get() const noexcept { return p_; }
  T* operator->() const noexcept { return p_; }
  T& operator*() const noexcept { return *p_; }
  explicit operator bool() const noexcept { return p_ != nullptr; }

  void reset() {
    if (T* p = p_) {
      p_ = nullptr;
      p->deleteRef();
    }
  }
  // Gives up the reference without releasing it.
  T* release() noexcept {
    T* p = p_;
    p_ = nullptr;
    return p;
  }
  void swap(Ptr& o) noexcept { std::swap(p_, o.p_); }

 private:
  void acquire() noexcept {
    if (p_) p_->newRef();
  }
  T* p_ = nullptr;
};

template <class T, class U>
bool operator==(const Ptr<T>& a, const Ptr<U>& b) noexcept {
  return a.ptr() == b.ptr();
}
template <class T>
bool operator==(const Ptr<T>& a, std::nullptr_t) noexcept {
  return !a;
}
template <class T, class U>
bool operator==(const Ptr<T>& a, const U* b) noexcept {
  return a.ptr() == b;
}

template <class T, class U>
Ptr<T> ptr_cast(const Ptr<U>& p) {
  return Ptr<T>(static_cast<T*>(p.ptr()));
}
template <class T, class U>
Ptr<T> dynamic_ptr_cast(const Ptr<U>& p) {
  return Ptr<T>(dynamic_cast<T*>(p.ptr()));
}
template <class T, class U>
Ptr<T> const_ptr_cast(const Ptr<U>& p) {
  return Ptr<T>(const_cast<T*>(p.ptr()));
}

// Builds an object and hands it out counted.
template <class T, class... A>
Ptr<T> make(A&&... a) {
  return Ptr<T>(new T(std::forward<A>(a)...));
}

[[noreturn]] void throwNullValidPtr();
[[noreturn]] void assertionFailed(const char* expr, const char* file, int line, const char* func);

// An object of a counted type that lives in a stack frame (or inside another
// object) instead of on the heap, for code that hands it on as a Ptr for the
// length of one call: it keeps one reference of its own, so the references
// handed out never free it. None may outlive it; one that would is a fault,
// caught when it goes.
//   Mox::Pinned<Zenap::IpHdr> ipHdr(pkt);
//   doParseIgmp(intf, pkt, ipHdr.ptr(), flooder);
template <class T>
class Pinned {
 public:
  template <class... A>
  explicit Pinned(A&&... a) : obj_(std::forward<A>(a)...) {
    obj_.newRef();  // the pin
    ptr_ = &obj_;
  }
  ~Pinned() {
    ptr_.reset();
    if (obj_.references() != 1) {
      assertionFailed("obj_.references() == 1", __FILE__, __LINE__, __func__);
    }
    static_cast<const PtrInterface&>(obj_).unpin();
  }
  Pinned(const Pinned&) = delete;
  Pinned& operator=(const Pinned&) = delete;

  const Ptr<T>& ptr() const { return ptr_; }
  T* operator->() const { return ptr_.ptr(); }
  T& operator*() const { return *ptr_; }

 private:
  T obj_;
  Ptr<T> ptr_;
};

// A counted reference that is never null; building one from null raises the
// range exception "null ValidPtr".
template <class T>
class ValidPtr : public Ptr<T> {
 public:
  ValidPtr(T* p) : Ptr<T>(p) { check(); }
  ValidPtr(std::nullptr_t) { throwNullValidPtr(); }
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  ValidPtr(const Ptr<U>& o) : Ptr<T>(o) {
    check();
  }

 private:
  void check() const {
    if (!this->ptr()) throwNullValidPtr();
  }
};

}  // namespace Mox

template <class T>
struct std::hash<Mox::Ptr<T>> {
  size_t operator()(const Mox::Ptr<T>& p) const noexcept { return std::hash<T*>()(p.ptr()); }
};

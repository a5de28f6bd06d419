// Owns one reference to a COM interface and releases it once, when it goes
// out of scope: the interface counterpart of UniqueHandle.
#pragma once

#include <unknwn.h>

#include <utility>

namespace tavrel {

template <class Interface>
class ComRef {
 public:
  ComRef() = default;
  ComRef(const ComRef&) = delete;
  ComRef& operator=(const ComRef&) = delete;
  ComRef(ComRef&& other) noexcept : pointer_(std::exchange(other.pointer_, nullptr)) {}
  ComRef& operator=(ComRef&& other) noexcept {
    if (this != &other) Reset(std::exchange(other.pointer_, nullptr));
    return *this;
  }
  ~ComRef() { Reset(); }

  Interface* Get() const { return pointer_; }
  Interface* operator->() const { return pointer_; }
  explicit operator bool() const { return pointer_ != nullptr; }

  void Reset(Interface* adopted = nullptr) {
    Interface* old = std::exchange(pointer_, adopted);
    if (old != nullptr) old->Release();
  }
  // Where a call that hands out a new reference puts it.
  Interface** Receive() {
    Reset();
    return &pointer_;
  }
  void** ReceiveVoid() { return reinterpret_cast<void**>(Receive()); }

 private:
  Interface* pointer_ = nullptr;
};

// The object's `Wanted` interface, or an empty reference.
template <class Wanted>
ComRef<Wanted> QueryAs(IUnknown* object, REFIID iid) {
  ComRef<Wanted> result;
  if (object != nullptr) object->QueryInterface(iid, result.ReceiveVoid());
  return result;
}

}  // namespace tavrel

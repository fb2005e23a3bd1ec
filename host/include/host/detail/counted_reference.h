// One counted reference to a host value, what host::String and host::Object share: a copy adds a
// reference, a move hands it on, destruction gives it up. `Names` says who holds it in the ledger.
#ifndef HOST_DETAIL_COUNTED_REFERENCE_H
#define HOST_DETAIL_COUNTED_REFERENCE_H

#include <utility>

namespace host::detail {

// Adds a reference; records a fault (naming `who`) and answers false for a handle that is not live.
bool retain(const void *handle, const char *who);

// Gives up a reference; the last one finalizes and deletes the value. A dead or unknown handle
// is recorded as a fault, never dereferenced.
void release(const void *handle, const char *who);

template <class Handle, class Names>
class CountedReference {
 public:
  CountedReference() = default;
  explicit CountedReference(Handle handle) : handle_(handle) {}  // takes over one reference

  // Adds a reference to a handle someone else keeps; empty when the handle is not live.
  static CountedReference retained(Handle handle) {
    if (handle != nullptr && !detail::retain(handle, Names::kRetainer)) return CountedReference();
    return CountedReference(handle);
  }

  CountedReference(const CountedReference &other) : handle_(retained(other.handle_).release()) {}
  CountedReference &operator=(const CountedReference &other) {
    if (this != &other) *this = CountedReference(other);
    return *this;
  }
  CountedReference(CountedReference &&other) noexcept : handle_(other.release()) {}
  CountedReference &operator=(CountedReference &&other) noexcept {
    if (this != &other) {
      CountedReference old(std::move(*this));
      handle_ = other.release();
    }
    return *this;
  }
  ~CountedReference() {
    if (handle_ != nullptr) detail::release(handle_, Names::kOwner);
  }

  Handle get() const { return handle_; }
  // Gives the reference away; the holder becomes empty.
  Handle release() { return std::exchange(handle_, nullptr); }

 private:
  Handle handle_ = nullptr;
};

}  // namespace host::detail

#endif

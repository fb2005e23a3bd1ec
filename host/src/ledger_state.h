// The ledger's inner side: issuing handles, finding live ones, counting references.
#ifndef HOST_SRC_LEDGER_STATE_H
#define HOST_SRC_LEDGER_STATE_H

#include <cstddef>
#include <memory>
#include <string>
#include <utility>

#include "host/detail/counted_reference.h"
#include "value.h"

namespace host::detail {

// Takes the value and returns its new handle, carrying one reference. `extraBytes` of zeroed
// memory follow the handle's header (a plug-in class's instance data).
void *issue(std::unique_ptr<Value> value, std::size_t extraBytes = 0);

void recordFault(const std::string &fault);

// A reference held while the host works with a value a plug-in passed in; empty when the handle
// was not live (the fault is recorded) or does not name a T.
template <class T>
class Lease {
 public:
  Lease(const void *handle, const char *who);
  ~Lease() {
    if (value_) release(value_->handle(), "host");
  }
  Lease(Lease &&other) noexcept : value_(std::exchange(other.value_, nullptr)) {}
  Lease(const Lease &) = delete;
  Lease &operator=(const Lease &) = delete;

  explicit operator bool() const { return value_ != nullptr; }
  T *operator->() const { return value_; }
  T &operator*() const { return *value_; }

 private:
  T *value_ = nullptr;
};

Value *leaseValue(const void *handle, const char *who);  // a new reference, or null

template <class T>
Lease<T>::Lease(const void *handle, const char *who) {
  if (handle == nullptr) return;
  Value *value = leaseValue(handle, who);
  if (value == nullptr) return;
  value_ = dynamic_cast<T *>(value);
  if (value_ == nullptr) {
    recordFault(std::string(who) + ": " + value->describe() + " is not the kind of value it needs");
    release(handle, "host");
  }
}

}  // namespace host::detail

#endif

/*
 * Holds the elements of a host array as raw handles and owns one reference for each non-null one.
 * Every change to the vector runs under the array's mutex and ends by publishing the storage
 * again, since growth can move the elements the object header points at. A caller that reads an
 * element gets its own reference with it, so the handle stays valid for that caller after the
 * array lets go.
 */
#include "array_value.h"

#include "host/declaration.h"
#include "ledger_state.h"

namespace host::detail {

bool ArrayValue::holdsStrings() const { return equalsIgnoringCase(elementClass_, "String"); }

std::string ArrayValue::describe() const {
  return "array " + className() + " of " + std::to_string(count_.load(std::memory_order_relaxed)) + " elements";
}

void ArrayValue::finalize() {
  // The elements leave the array under the lock and are released after it, so the header stops
  // showing them before their references go.
  std::vector<void *> elements;
  {
    std::lock_guard lock(mutex_);
    elements.swap(elements_);
    publishStorageLocked();
  }
  for (void *element : elements) {
    if (element != nullptr) release(element, "host");
  }
}

void ArrayValue::publishStorage() {
  std::lock_guard lock(mutex_);
  publishStorageLocked();
}

// The storage pointer must be right whenever the vector moves its elements; an exposed empty
// array still shows a (valid) storage address, so only the services-only form shows null.
void ArrayValue::publishStorageLocked() {
  count_.store(elements_.size(), std::memory_order_relaxed);
  if (storage_ == ArrayStorage::ServicesOnly) {
    header().elementStorage = nullptr;
    return;
  }
  if (elements_.capacity() == 0) elements_.reserve(1);
  header().elementStorage = elements_.data();
}

std::int64_t ArrayValue::upperBound() const {
  std::lock_guard lock(mutex_);
  return static_cast<std::int64_t>(elements_.size()) - 1;
}

void *ArrayValue::element(std::int64_t index) const {
  std::lock_guard lock(mutex_);
  if (index < 0 || index >= static_cast<std::int64_t>(elements_.size())) return nullptr;
  void *value = elements_[static_cast<std::size_t>(index)];
  if (value != nullptr) retain(value, "host");
  return value;
}

bool ArrayValue::insert(std::int64_t index, void *value) {
  if (value != nullptr && !retain(value, "array insertion")) return false;
  std::lock_guard lock(mutex_);
  // An index equal to the size appends: with 3 elements, 0 to 3 are accepted and 4 is refused,
  // which gives back the reference taken above.
  if (index < 0 || index > static_cast<std::int64_t>(elements_.size())) {
    if (value != nullptr) release(value, "host");
    return false;
  }
  elements_.insert(elements_.begin() + index, value);
  publishStorageLocked();
  return true;
}

void ArrayValue::resize(std::int64_t count) {
  std::lock_guard lock(mutex_);
  // Only grows: a count at or below the current size leaves the elements as they are.
  if (count > static_cast<std::int64_t>(elements_.size())) elements_.resize(static_cast<std::size_t>(count), nullptr);
  publishStorageLocked();
}

}  // namespace host::detail

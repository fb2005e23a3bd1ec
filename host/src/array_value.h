// A one-dimensional host array of strings or of objects. Each element handle holds a reference.
#ifndef HOST_SRC_ARRAY_VALUE_H
#define HOST_SRC_ARRAY_VALUE_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "host/values.h"
#include "value.h"

namespace host::detail {

class ArrayValue final : public ObjectValue {
 public:
  // `elementClass` is "String" for string arrays, else the class the elements belong to.
  ArrayValue(std::string elementClass, ArrayStorage storage)
      : elementClass_(std::move(elementClass)), storage_(storage) {}

  bool holdsStrings() const;
  const std::string &elementClass() const { return elementClass_; }
  std::string className() const override { return elementClass_ + "()"; }
  std::string describe() const override;
  void finalize() override;

  // Call once the array has its handle: shows the element storage if the array exposes it.
  void publishStorage();

  std::int64_t upperBound() const;
  // The element with a new reference for the caller, or null (nil element, or out of range).
  void *element(std::int64_t index) const;
  // Stores `value` (null allowed) at `index`, 0 to count, with a reference of the array's own;
  // false for an index outside that range.
  bool insert(std::int64_t index, void *value);
  // Appends nil elements until the array holds `count`.
  void resize(std::int64_t count);

 private:
  void publishStorageLocked();

  const std::string elementClass_;
  const ArrayStorage storage_;
  mutable std::mutex mutex_;
  std::vector<void *> elements_;
  // The element count for describe(), which the ledger calls under its own lock: taking the
  // array's lock there would invert the order element() takes them in.
  std::atomic<std::size_t> count_{0};
};

}  // namespace host::detail

#endif

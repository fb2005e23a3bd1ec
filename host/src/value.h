// The host's side of every handle: a value the ledger owns, reached from the handle's header.
#ifndef HOST_SRC_VALUE_H
#define HOST_SRC_VALUE_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "host/handles.h"

namespace host::detail {

class Value;

// What a handle points to. Plug-ins rely on one field: for arrays, the element storage (or null)
// 56 bytes in. A plug-in class's instance data follows the header.
struct HandleHeader {
  Value *owner;
  std::uint64_t reserved[6];
  void *elementStorage;
};
static_assert(offsetof(HandleHeader, elementStorage) == 56);
static_assert(sizeof(HandleHeader) == 64);

// Where a plug-in class's instance data starts within an instance; deliberately not 0.
inline constexpr std::size_t kInstanceDataOffset = sizeof(HandleHeader);

class Value {
 public:
  virtual ~Value() = default;
  Value() = default;
  Value(const Value &) = delete;
  Value &operator=(const Value &) = delete;

  // One line for the ledger's reports.
  virtual std::string describe() const = 0;

  // Runs once, when the last reference is gone and before the value is deleted: gives up what the
  // value holds and calls a plug-in destructor. The handle is no longer live by then.
  virtual void finalize() {}

  void *handle() const { return handle_; }
  HandleHeader &header() const { return *static_cast<HandleHeader *>(handle_); }

 private:
  friend void *issue(std::unique_ptr<Value> value, std::size_t extraBytes);
  void *handle_ = nullptr;
};

// A host object (everything but strings): it has a class name and may have properties.
class ObjectValue : public Value {
 public:
  virtual std::string className() const = 0;

  // Property access as the property services see it: false when there is no such property or it
  // cannot be read or set. A string read hands out a new reference.
  virtual bool readInteger(std::string_view name, std::int64_t &out) const;
  virtual bool readString(std::string_view name, StringHandle &out) const;
  virtual bool writeInteger(std::string_view name, std::int64_t value);
  virtual bool writeString(std::string_view name, StringHandle value);

  std::string describe() const override;
};

}  // namespace host::detail

#endif

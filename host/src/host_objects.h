// The host's own classes: exceptions, folder items, dates and MemoryBlocks.
#ifndef HOST_SRC_HOST_OBJECTS_H
#define HOST_SRC_HOST_OBJECTS_H

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "host/values.h"
#include "value.h"

namespace host::detail {

// "RuntimeException" and the exception classes below it, with "Message" and "ErrorNumber".
class ExceptionValue final : public ObjectValue {
 public:
  explicit ExceptionValue(std::string className) : className_(std::move(className)) {}
  // Letter case does not count; a name outside the fixed list in the source gives false, even if
  // it belongs to some other exception class.
  static bool isExceptionClass(std::string_view name);

  std::string className() const override { return className_; }
  bool readInteger(std::string_view name, std::int64_t &out) const override;
  bool readString(std::string_view name, StringHandle &out) const override;
  bool writeInteger(std::string_view name, std::int64_t value) override;
  bool writeString(std::string_view name, StringHandle value) override;
  void finalize() override;

 private:
  const std::string className_;
  // Guards message_ and errorNumber_; mutable so that the const readers can lock it. The class
  // name never changes and is read without it.
  mutable std::mutex mutex_;
  StringHandle message_ = nullptr;  // holds one reference
  std::int64_t errorNumber_ = 0;
};

// Both paths are set at construction and const, so reads take no lock. The URL is stored as passed
// in; nothing here derives it from the path or checks that the two agree.
class FolderItemValue final : public ObjectValue {
 public:
  FolderItemValue(std::string nativePath, std::string urlPath)
      : nativePath_(std::move(nativePath)), urlPath_(std::move(urlPath)) {}

  std::string className() const override { return "FolderItem"; }
  bool readString(std::string_view name, StringHandle &out) const override;
  std::string describe() const override { return "FolderItem " + nativePath_; }

 private:
  const std::string nativePath_;
  const std::string urlPath_;
};

// Serves more than one class name: the name comes from the constructor and the fields behave the
// same under each. They are stored as given, with no range check or carry, so a month of 13 reads
// back as 13.
class DateValue final : public ObjectValue {
 public:
  DateValue(std::string className, const DateFields &fields) : className_(std::move(className)), fields_(fields) {}

  std::string className() const override { return className_; }
  bool readInteger(std::string_view name, std::int64_t &out) const override;

 private:
  const std::string className_;
  const DateFields fields_;
};

// Starts with no bytes until allocate() is called. It has no lock of its own, so callers must not
// let allocate() overlap with other use of the block.
class MemoryBlockValue final : public ObjectValue {
 public:
  std::string className() const override { return "MemoryBlock"; }
  std::string describe() const override;

  // Replaces the block by `size` zero bytes (none for a size below 1).
  void allocate(std::int64_t size);
  // Null for an empty block. The pointer holds until the next allocate(), which may move the
  // bytes.
  void *data() { return bytes_.empty() ? nullptr : bytes_.data(); }
  std::int64_t size() const { return static_cast<std::int64_t>(bytes_.size()); }
  // Refers to the live bytes and is no copy, so later writes through data() show in it.
  const std::vector<std::uint8_t> &bytes() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};

}  // namespace host::detail

#endif

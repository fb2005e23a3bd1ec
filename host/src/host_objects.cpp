/*
 * Serves the properties of the host's own exceptions, folder items and dates, and sizes
 * MemoryBlocks. An accessor answers false for a name it does not have and leaves `out` alone, so
 * the caller can tell a missing property from a zero or nil value. The exception accessors take
 * the object's lock; folder items and dates are read without one.
 */
#include "host_objects.h"

#include "host/declaration.h"
#include "ledger_state.h"
#include "string_value.h"

namespace host::detail {
namespace {

// Property names are matched as the language matches them: letter case does not count.
bool is(std::string_view name, std::string_view property) { return equalsIgnoringCase(name, property); }

}  // namespace

bool ExceptionValue::isExceptionClass(std::string_view name) {
  for (const char *known : {"RuntimeException", "NilObjectException", "UnsupportedOperationException",
                            "OutOfBoundsException", "OutOfMemoryException"}) {
    if (is(name, known)) return true;
  }
  return false;
}

bool ExceptionValue::readInteger(std::string_view name, std::int64_t &out) const {
  if (!is(name, "ErrorNumber")) return false;
  std::lock_guard lock(mutex_);
  out = errorNumber_;
  return true;
}

bool ExceptionValue::readString(std::string_view name, StringHandle &out) const {
  if (!is(name, "Message")) return false;
  std::lock_guard lock(mutex_);
  // The reference for the caller is added under the lock, so writeString cannot swap the message
  // out and release it in between. A nil message still answers true, with null in `out`.
  if (message_ != nullptr) retain(message_, "Message");
  out = message_;
  return true;
}

bool ExceptionValue::writeInteger(std::string_view name, std::int64_t value) {
  if (!is(name, "ErrorNumber")) return false;
  std::lock_guard lock(mutex_);
  errorNumber_ = value;
  return true;
}

bool ExceptionValue::writeString(std::string_view name, StringHandle value) {
  if (!is(name, "Message")) return false;
  // The new reference is taken before the old one is given up, so writing the same string again
  // cannot free it on the way. If it is refused, the old message stays.
  if (value != nullptr && !retain(value, "REALSetPropValueString")) return false;
  StringHandle old;
  {
    std::lock_guard lock(mutex_);
    old = message_;
    message_ = value;
  }
  // Released after the block above, so mutex_ is not held during the call.
  if (old != nullptr) release(old, "host");
  return true;
}

void ExceptionValue::finalize() {
  if (message_ != nullptr) release(message_, "host");
  // Cleared so that a second call would not release the message twice.
  message_ = nullptr;
}

// Each read makes a new UTF-8 string from the stored path.
bool FolderItemValue::readString(std::string_view name, StringHandle &out) const {
  if (is(name, "NativePath")) {
    out = newString(nativePath_, encoding::kUTF8);
  } else if (is(name, "URLPath")) {
    out = newString(urlPath_, encoding::kUTF8);
  } else {
    return false;
  }
  return true;
}

bool DateValue::readInteger(std::string_view name, std::int64_t &out) const {
  const std::pair<const char *, std::int64_t> fields[] = {{"Year", fields_.year},     {"Month", fields_.month},
                                                          {"Day", fields_.day},       {"Hour", fields_.hour},
                                                          {"Minute", fields_.minute}, {"Second", fields_.second}};
  for (const auto &[property, value] : fields) {
    if (is(name, property)) {
      out = value;
      return true;
    }
  }
  return false;
}

std::string MemoryBlockValue::describe() const { return "MemoryBlock of " + std::to_string(bytes_.size()) + " bytes"; }

// Zero or a negative size gives an empty block; cast directly, -6 would become a huge unsigned
// count. Old contents are replaced by zeros.
void MemoryBlockValue::allocate(std::int64_t size) { bytes_.assign(size > 0 ? static_cast<std::size_t>(size) : 0, 0); }

}  // namespace host::detail

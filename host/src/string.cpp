#include "host/string.h"

#include <stdexcept>

#include "encoding.h"
#include "ledger_state.h"
#include "string_value.h"

namespace host {
namespace {

const detail::StringValue &valueOf(StringHandle handle) {
  detail::Lease<detail::StringValue> lease(handle, "host::String");
  if (!lease) throw std::logic_error("host::String holds a handle that is not a live string");
  return *lease;  // the String's own reference keeps it alive
}

}  // namespace

String String::fromUtf8(std::string_view text) { return withEncoding(text, encoding::kUTF8); }

String String::withEncoding(std::string_view bytes, std::uint32_t code) {
  return String(detail::newString(std::string(bytes), code));
}

String String::adopt(StringHandle handle) { return String(handle); }

String String::retain(StringHandle handle) {
  if (handle != nullptr && !detail::retain(handle, "host::String::retain")) return String();
  return String(handle);
}

String::String(const String &other) : handle_(retain(other.handle_).release()) {}

String &String::operator=(const String &other) {
  if (this != &other) *this = String(other);
  return *this;
}

String::String(String &&other) noexcept : handle_(other.release()) {}

String &String::operator=(String &&other) noexcept {
  if (this != &other) {
    String old(std::move(*this));
    handle_ = other.release();
  }
  return *this;
}

String::~String() {
  if (handle_ != nullptr) detail::release(handle_, "host::String");
}

StringHandle String::release() {
  StringHandle handle = handle_;
  handle_ = nullptr;
  return handle;
}

std::string String::bytes() const { return isNil() ? std::string() : valueOf(handle_).bytes(); }

std::uint32_t String::encoding() const { return isNil() ? encoding::kUnknown : valueOf(handle_).encoding(); }

std::optional<std::string> String::utf8() const {
  if (isNil()) return std::nullopt;
  const detail::StringValue &value = valueOf(handle_);
  std::optional<std::u16string> text = detail::decode(value.bytes(), value.encoding());
  if (!text) return std::nullopt;
  return detail::encode(*text, encoding::kUTF8);
}

}  // namespace host

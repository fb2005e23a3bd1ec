/*
 * Gives host code a counted string object over a raw handle and reads the string's value through
 * the ledger. New strings arrive with one reference, which adopt takes over without adding
 * another, while retain adds one for a handle that someone else owns. The readers deal with nil
 * first, because valueOf throws on it.
 */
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
  return adopt(detail::newString(std::string(bytes), code));
}

String String::adopt(StringHandle handle) { return String(Reference(handle)); }

String String::retain(StringHandle handle) { return String(Reference::retained(handle)); }

// Nil and an empty string look the same here; utf8() tells them apart.
std::string String::bytes() const { return isNil() ? std::string() : valueOf(handle()).bytes(); }

std::uint32_t String::encoding() const { return isNil() ? encoding::kUnknown : valueOf(handle()).encoding(); }

// Empty for nil and for bytes that cannot be decoded, whereas an empty string in a known encoding
// yields an empty text.
std::optional<std::string> String::utf8() const {
  if (isNil()) return std::nullopt;
  const detail::StringValue &value = valueOf(handle());
  std::optional<std::u16string> text = detail::decode(value.bytes(), value.encoding());
  if (!text) return std::nullopt;
  return detail::encode(*text, encoding::kUTF8);
}

}  // namespace host

// String services: building, converting, reading and counting references of host strings.
#include <stdexcept>

#include "encoding.h"
#include "host/declaration.h"
#include "host/string.h"
#include "ledger_state.h"
#include "service_table.h"
#include "services.h"
#include "string_value.h"

namespace host::services {
namespace {

using detail::Lease;
using detail::Service;
using detail::StringValue;

// Copies exactly count bytes, zero bytes included, so the caller may free its buffer afterwards.
// Null is accepted only with a count of 0 and then gives an empty string, not nil.
StringHandle build(const char *bytes, std::int32_t count, std::uint32_t encoding) {
  if (count < 0 || (bytes == nullptr && count > 0)) return nullptr;
  return detail::newString(std::string(bytes == nullptr ? "" : bytes, static_cast<std::size_t>(count)), encoding);
}

// Compares parsed signatures instead of text, and reads a malformed declaration as simply not
// LenB. The caller must have ruled out null.
bool isLenB(const char *declaration) {
  static const Declaration lenB = Declaration::parse("LenB( s as string ) as integer");
  try {
    return Declaration::parse(declaration).sameSignature(lenB);
  } catch (const std::invalid_argument &) {
    return false;
  }
}

}  // namespace

// Nil is ignored, but the call is counted all the same because enter runs first.
void lockString(StringHandle string) {
  if (detail::enter(Service::LockString) && string != nullptr) detail::retain(string, "REALLockString");
}

void unlockString(StringHandle string) {
  if (detail::enter(Service::UnlockString) && string != nullptr) detail::release(string, "REALUnlockString");
}

// Answers 0 both when the service fails and when the handle is not a live string.
std::uint32_t getStringEncoding(StringHandle string) {
  if (!detail::enter(Service::GetStringEncoding)) return 0;
  Lease<StringValue> value(string, "REALGetStringEncoding");
  return value ? value->encoding() : 0;
}

// The bytes stay where they are while the caller holds the string.
const char *stringGetCString(StringHandle string) {
  if (!detail::enter(Service::StringGetCString)) return nullptr;
  Lease<StringValue> value(string, "StringGetCString");
  // The lease is gone once this returns; the caller's own reference keeps the bytes in place. A
  // zero byte inside the string ends it early for C functions, while lenB counts past it.
  return value ? value->bytes().c_str() : nullptr;
}

// Creates a CFString that the caller must release. Bytes that are not valid in the string's
// encoding make CoreFoundation return null.
CFStringRef getStringCFString(StringHandle string, RBBoolean stripAmpersands) {
  if (!detail::enter(Service::GetStringCFString)) return nullptr;
  Lease<StringValue> value(string, "REALGetStringCFString");
  if (!value) return nullptr;
  // A request to strip is a recorded fault, so that a plug-in relying on it shows up in a test and
  // does not quietly get the ampersands.
  if (stripAmpersands) {
    detail::recordFault("REALGetStringCFString: removing ampersands is not offered");
    return nullptr;
  }
  // Without a known encoding there is no way to read the bytes as text, so this is an ordinary
  // null and no fault.
  if (value->encoding() == encoding::kUnknown) return nullptr;
  const std::string &bytes = value->bytes();
  // The encoding code is passed on unchanged as a CFStringEncoding. The last argument says that
  // the bytes are no external representation, so a byte order mark is not expected.
  return CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8 *>(bytes.data()),
                                 static_cast<CFIndex>(bytes.size()), value->encoding(), false);
}

StringHandle buildString(const char *bytes, std::int32_t count) {
  if (!detail::enter(Service::BuildString)) return nullptr;
  return build(bytes, count, encoding::kUnknown);
}

StringHandle buildStringWithEncoding(const char *bytes, std::int32_t count, std::uint32_t encoding) {
  if (!detail::enter(Service::BuildStringWithEncoding)) return nullptr;
  return build(bytes, count, encoding);
}

// Goes through UTF-16, so source and target encodings need not know each other: the UTF-8 bytes C3
// A9 become the single unit 00E9 before they are encoded again. If either half fails the answer is
// nil, and the source stays as it was.
StringHandle convertString(StringHandle string, std::uint32_t encoding) {
  if (!detail::enter(Service::ConvertString)) return nullptr;
  Lease<StringValue> value(string, "REALConvertString");
  if (!value) return nullptr;
  std::optional<std::u16string> text = detail::decode(value->bytes(), value->encoding());
  if (!text) return nullptr;
  std::optional<std::string> converted = detail::encode(*text, encoding);
  if (!converted) return nullptr;
  return detail::newString(std::move(*converted), encoding);
}

// Changes only the code and not the bytes, so the same bytes are read as different text from then
// on. Use convertString to keep the text and change the bytes.
void setStringEncoding(StringHandle string, std::uint32_t encoding) {
  if (!detail::enter(Service::SetStringEncoding)) return;
  Lease<StringValue> value(string, "REALSetStringEncoding");
  if (value) value->setEncoding(encoding);
}

// Only global functions are offered (no module), and of them only LenB.
void *loadGlobalMethod(const char *module, const char *declaration) {
  if (!detail::enter(Service::LoadGlobalMethod)) return nullptr;
  // The null test must come before isLenB, which parses the text it is given.
  if (module != nullptr || declaration == nullptr || !isLenB(declaration)) return nullptr;
  return detail::entryIfOffered(Service::LenB);
}

// Counts bytes and not characters: an "é" stored as UTF-8 counts as 2.
std::int64_t lenB(StringHandle string) {
  if (!detail::enter(Service::LenB)) return 0;
  Lease<StringValue> value(string, "LenB");
  return value ? static_cast<std::int64_t>(value->bytes().size()) : 0;
}

}  // namespace host::services

// A host string as programs hold it: one reference, given up when the String goes.
#ifndef HOST_STRING_H
#define HOST_STRING_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "host/detail/counted_reference.h"
#include "host/handles.h"

namespace host {

// The encoding codes strings carry: CoreFoundation's numbers, and 0xFFFF for "not known".
namespace encoding {
inline constexpr std::uint32_t kMacRoman = 0;
inline constexpr std::uint32_t kUTF16 = 0x100;
inline constexpr std::uint32_t kISOLatin1 = 0x201;
inline constexpr std::uint32_t kWindowsLatin1 = 0x500;
inline constexpr std::uint32_t kASCII = 0x600;
inline constexpr std::uint32_t kUTF8 = 0x08000100;
inline constexpr std::uint32_t kUTF32 = 0x0C000100;
inline constexpr std::uint32_t kUTF16BE = 0x10000100;
inline constexpr std::uint32_t kUTF16LE = 0x14000100;
inline constexpr std::uint32_t kUTF32BE = 0x18000100;
inline constexpr std::uint32_t kUTF32LE = 0x1C000100;
inline constexpr std::uint32_t kUnknown = 0xFFFF;
}  // namespace encoding

namespace detail {
struct StringReferenceNames {
  static constexpr const char *kOwner = "host::String";
  static constexpr const char *kRetainer = "host::String::retain";
};
}  // namespace detail

class String {
 public:
  String() = default;  // nil
  static String fromUtf8(std::string_view text);
  static String withEncoding(std::string_view bytes, std::uint32_t encoding);

  // Takes over the one reference a plug-in handed out (e.g. a method's result).
  static String adopt(StringHandle handle);
  // Adds a reference to a handle someone else keeps.
  static String retain(StringHandle handle);

  bool isNil() const { return handle() == nullptr; }
  explicit operator bool() const { return handle() != nullptr; }

  StringHandle handle() const { return reference_.get(); }
  template <class T>
  T handleAs() const {
    return reinterpret_cast<T>(handle());
  }
  // Gives the reference away, e.g. to a plug-in that takes it over; the String becomes nil.
  StringHandle release() { return reference_.release(); }

  std::string bytes() const;
  std::uint32_t encoding() const;
  // The text as UTF-8; nothing when the bytes are not valid in the string's encoding or the
  // encoding is not known.
  std::optional<std::string> utf8() const;

 private:
  using Reference = detail::CountedReference<StringHandle, detail::StringReferenceNames>;
  explicit String(Reference reference) : reference_(std::move(reference)) {}
  Reference reference_;
};

}  // namespace host

#endif

#include "name_bytes.h"

#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace fsevents {
namespace {

constexpr UChar32 kEscapeBase = 0xEF00;

bool isEscape(UChar32 c) { return c >= kEscapeBase + 0x80 && c <= kEscapeBase + 0xFF; }

}  // namespace

std::u16string nameText(std::string_view bytes) {
  const auto *s = reinterpret_cast<const uint8_t *>(bytes.data());
  const auto length = static_cast<int32_t>(bytes.size());
  std::u16string text;
  text.reserve(bytes.size());
  for (int32_t i = 0; i < length;) {
    const int32_t start = i;
    UChar32 c = 0;
    // An ill-formed sequence is taken whole (its lead byte and the trail bytes that fit it);
    // every byte of it is 0x80 or above, so each has an escape of its own.
    U8_NEXT(s, i, length, c);
    if (c >= 0 && !isEscape(c)) {
      if (U_IS_BMP(c)) {
        text += static_cast<char16_t>(c);
      } else {
        text += static_cast<char16_t>(U16_LEAD(c));
        text += static_cast<char16_t>(U16_TRAIL(c));
      }
      continue;
    }
    for (int32_t k = start; k < i; ++k) text += static_cast<char16_t>(kEscapeBase + s[k]);
  }
  return text;
}

std::optional<std::string> nameBytes(std::u16string_view text) {
  const auto length = static_cast<int32_t>(text.size());
  std::string bytes;
  bytes.reserve(text.size());
  for (int32_t i = 0; i < length;) {
    UChar32 c = 0;
    U16_NEXT(text.data(), i, length, c);
    if (U_IS_SURROGATE(c)) return std::nullopt;
    if (isEscape(c)) {
      bytes += static_cast<char>(c - kEscapeBase);
      continue;
    }
    uint8_t encoded[U8_MAX_LENGTH];
    int32_t size = 0;
    U8_APPEND_UNSAFE(encoded, size, c);
    bytes.append(reinterpret_cast<const char *>(encoded), static_cast<size_t>(size));
  }
  return bytes;
}

}  // namespace fsevents

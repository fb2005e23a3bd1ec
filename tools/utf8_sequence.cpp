/*
 * Decodes strictly: classify reads the lead byte, readUtf8Character adds the continuation bytes
 * and checks the value, and isUtf8 repeats that to the end. Length 0 means failure, so callers
 * must test it before advancing or they would loop forever.
 */
#include "utf8_sequence.h"

namespace watch {

namespace {

struct LeadByte {
  std::size_t length;
  char32_t bits;
  char32_t smallest;  // below this the sequence is an overlong form
};

LeadByte classify(unsigned char byte) {
  if (byte < 0x80) return {1, byte, 0};
  if ((byte & 0xE0) == 0xC0) return {2, byte & 0x1Fu, 0x80};
  if ((byte & 0xF0) == 0xE0) return {3, byte & 0x0Fu, 0x800};
  if ((byte & 0xF8) == 0xF0) return {4, byte & 0x07u, 0x10000};
  return {0, 0, 0};
}

bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

Utf8Character readUtf8Character(std::string_view bytes, std::size_t position) {
  const LeadByte lead = classify(static_cast<unsigned char>(bytes[position]));
  // Also refuses a sequence cut off by the end of the input, before any byte past it is read.
  if (lead.length == 0 || position + lead.length > bytes.size()) return {0, 0};
  char32_t value = lead.bits;
  for (std::size_t i = 1; i < lead.length; ++i) {
    const auto byte = static_cast<unsigned char>(bytes[position + i]);
    if (!isContinuation(byte)) return {0, 0};
    // E2 82 AC gives 0x2, then 0x82, then 0x20AC.
    value = (value << 6) | (byte & 0x3Fu);
  }
  const bool surrogate = value >= 0xD800 && value <= 0xDFFF;
  // C0 80 decodes to 0, below 0x80, and is refused.
  if (value < lead.smallest || surrogate || value > 0x10FFFF) return {0, 0};
  return {value, lead.length};
}

bool isUtf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t length = readUtf8Character(bytes, i).length;
    if (length == 0) return false;
    i += length;
  }
  return true;
}

}  // namespace watch

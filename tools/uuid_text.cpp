/*
 * Writes each byte as two upper-case digits, with a hyphen before bytes 4, 6, 8 and 10.
 */
#include "uuid_text.h"

#include <cstdio>

namespace watch {

std::string uuidText(const std::vector<std::uint8_t> &bytes) {
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    char digits[4];
    std::snprintf(digits, sizeof digits, "%02X", bytes[i]);
    text += digits;
  }
  return text;
}

}  // namespace watch

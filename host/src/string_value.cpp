/*
 * Puts new strings under the ledger's ownership and renders a string as one short line of
 * printable ASCII for its reports.
 */
#include "string_value.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "ledger_state.h"

namespace host::detail {

// Every released string is described (for a later double release), so this stays cheap.
std::string StringValue::describe() const {
  constexpr std::size_t kShown = 40;
  constexpr char kHex[] = "0123456789ABCDEF";
  const std::size_t shown = std::min(bytes_.size(), kShown);
  std::string text = "string \"";
  // Enough for the worst case, where each shown byte becomes four characters: 40 bytes need 160,
  // and 32 more cover the ending.
  text.reserve(text.size() + 4 * shown + 32);
  for (std::size_t i = 0; i < shown; ++i) {
    auto byte = static_cast<unsigned char>(bytes_[i]);
    if (byte >= 0x20 && byte < 0x7F && byte != '"') {
      text += static_cast<char>(byte);
    } else {
      // The two halves of the byte pick the digits: a line feed, 0x0A, becomes \x0A. Quotes are
      // escaped too, so that the closing one stands out.
      const char escaped[] = {'\\', 'x', kHex[byte >> 4], kHex[byte & 0xF]};
      text.append(escaped, sizeof escaped);
    }
  }
  if (bytes_.size() > kShown) text += "...";
  text += "\" (encoding 0x";
  // Eight hex digits hold any 32-bit code. to_chars adds no closing zero, hence the loop up to
  // end, and writes lower-case letters, hence toupper.
  char code[8];
  const auto end = std::to_chars(code, code + sizeof code, static_cast<std::uint32_t>(encoding_), 16).ptr;
  for (char *digit = code; digit != end; ++digit) text += static_cast<char>(std::toupper(*digit));
  text += ')';
  return text;
}

StringHandle newString(std::string bytes, std::uint32_t encoding) {
  return static_cast<StringHandle>(issue(std::make_unique<StringValue>(std::move(bytes), encoding)));
}

}  // namespace host::detail

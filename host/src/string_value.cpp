#include "string_value.h"

#include <cstdio>

#include "ledger_state.h"

namespace host::detail {

std::string StringValue::describe() const {
  constexpr std::size_t kShown = 40;
  std::string shown;
  for (char c : bytes_.substr(0, kShown)) {
    auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F && c != '"') {
      shown += c;
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      shown += escaped;
    }
  }
  if (bytes_.size() > kShown) shown += "...";
  char code[16];
  std::snprintf(code, sizeof code, "0x%X", static_cast<unsigned>(encoding_));
  return "string \"" + shown + "\" (encoding " + code + ")";
}

StringHandle newString(std::string bytes, std::uint32_t encoding) {
  return static_cast<StringHandle>(issue(std::make_unique<StringValue>(std::move(bytes), encoding)));
}

}  // namespace host::detail

// The watcher's output escapers, over any bytes: the text a terminal is shown holds no control
// character and is UTF-8; a JSON string is UTF-8 and holds no raw control character; base64 holds
// its alphabet only; the name rule gives the bytes back.
#include <cstdint>
#include <string>

#include "base64_text.h"
#include "fuzz_checks.h"
#include "json_text.h"
#include "name_escapes.h"
#include "terminal_text.h"
#include "utf8_sequence.h"

namespace {

using fuzzing::require;

bool hasControlCharacter(const std::string &text) {
  for (unsigned char c : text)
    if (c < 0x20 || c == 0x7F) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string bytes(reinterpret_cast<const char *>(data), size);
  const std::string shown = watch::terminalSafe(bytes);
  require(!hasControlCharacter(shown) && watch::isUtf8(shown), "terminal text is printable UTF-8");
  require(shown.size() >= bytes.size(), "nothing is dropped from terminal text");
  const std::string json = watch::jsonString(bytes);
  require(json.size() >= 2 && json.front() == '"' && json.back() == '"', "a JSON string is quoted");
  require(!hasControlCharacter(json) && watch::isUtf8(json), "a JSON string is printable UTF-8");
  require(watch::base64(bytes).find_first_not_of(
              "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=") == std::string::npos,
          "base64 holds its alphabet only");
  const std::string text = watch::textOfName(bytes);
  require(watch::isUtf8(text), "a name's text is UTF-8");
  require(watch::bytesOfName(text) == bytes, "the name rule gives the bytes back");
  return 0;
}

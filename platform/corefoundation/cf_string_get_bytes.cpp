// CFStringGetBytes: a range of a string in an encoding, character by character, into a bounded
// buffer.
#include <CoreFoundation/CFString.h>

#include <cstring>
#include <string>

#include "cf_string.h"
#include "cf_string_encoding.h"

namespace {

bool takesByteOrderMark(CFStringEncoding encoding) {
  return encoding == kCFStringEncodingUTF16 || encoding == kCFStringEncodingUTF32;
}

// One character: a surrogate pair stays whole when the range holds both halves.
size_t characterLength(const std::u16string &text, size_t at, size_t end) {
  const bool high = text[at] >= 0xD800 && text[at] <= 0xDBFF;
  const bool lowNext = at + 1 < end && text[at + 1] >= 0xDC00 && text[at + 1] <= 0xDFFF;
  return high && lowNext ? 2 : 1;
}

class ByteSink {
 public:
  ByteSink(UInt8 *buffer, CFIndex capacity) : buffer_(buffer), capacity_(capacity) {}
  // False, writing nothing, when the bytes do not fit.
  bool put(const std::string &bytes) {
    const CFIndex size = static_cast<CFIndex>(bytes.size());
    if (buffer_ != nullptr && used_ + size > capacity_) return false;
    if (buffer_ != nullptr) std::memcpy(buffer_ + used_, bytes.data(), bytes.size());
    used_ += size;
    return true;
  }
  CFIndex used() const { return used_; }

 private:
  UInt8 *const buffer_;
  const CFIndex capacity_;
  CFIndex used_ = 0;
};

}  // namespace

extern "C" {

CFIndex CFStringGetBytes(CFStringRef theString, CFRange range, CFStringEncoding encoding, UInt8 lossByte,
                         Boolean isExternalRepresentation, UInt8 *buffer, CFIndex maxBufLen, CFIndex *usedBufLen) {
  const std::u16string &text = cf::string(theString, "CFStringGetBytes")->text();
  if (range.location < 0 || range.length < 0 || range.location + range.length > static_cast<CFIndex>(text.size()))
    cf::fatal("CFStringGetBytes", "range out of bounds");
  ByteSink sink(buffer, maxBufLen);
  const size_t end = static_cast<size_t>(range.location + range.length);
  size_t at = static_cast<size_t>(range.location);
  bool fits = true;
  if (isExternalRepresentation && takesByteOrderMark(encoding) && at < end) {
    auto mark = cf::encodeText(u"\uFEFF", encoding);
    fits = mark && sink.put(*mark);
  }
  while (fits && at < end) {
    const size_t length = characterLength(text, at, end);
    auto bytes = cf::encodeText(text.substr(at, length), encoding);
    if (!bytes && lossByte == 0) break;
    if (!sink.put(bytes ? *bytes : std::string(1, static_cast<char>(lossByte)))) break;
    at += length;
  }
  if (usedBufLen != nullptr) *usedBufLen = sink.used();
  return static_cast<CFIndex>(at) - range.location;
}

}  // extern "C"

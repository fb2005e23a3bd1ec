// CFStringCreateWithBytes over every encoding and both external-representation modes. Whatever
// the bytes: no crash; a byte-order mark is read exactly as the explicit byte order would read the
// rest; every string made reads back unchanged through UTF-16 and UTF-8; nothing stays alive.
#include <CoreFoundation/CoreFoundation.h>

#include <optional>
#include <string>
#include <vector>

#include "fuzz_checks.h"
#include "fuzz_input.h"

namespace {

using fuzzing::FuzzInput;
using fuzzing::require;

// One selector value past the end of this table stands for a raw encoding code, so adding or
// reordering entries changes what existing inputs select.
const CFStringEncoding kEncodings[] = {
    kCFStringEncodingMacRoman, kCFStringEncodingISOLatin1, kCFStringEncodingWindowsLatin1,
    kCFStringEncodingASCII,    kCFStringEncodingUTF8,      kCFStringEncodingUTF16,
    kCFStringEncodingUTF16BE,  kCFStringEncodingUTF16LE,   kCFStringEncodingUTF32,
    kCFStringEncodingUTF32BE,  kCFStringEncodingUTF32LE,
};
constexpr size_t kEncodingCount = sizeof kEncodings / sizeof kEncodings[0];

// One call's worth of input, kept together so that a reading can be rewritten with another
// encoding and passed to create again.
struct Reading {
  CFStringEncoding encoding;
  bool external;
  std::string bytes;
};

// Gives null when the bytes do not convert; otherwise the caller owns the string and must release
// it.
CFStringRef create(const Reading &reading) {
  return CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8 *>(reading.bytes.data()),
                                 static_cast<CFIndex>(reading.bytes.size()), reading.encoding, reading.external);
}

// The length is passed because the UTF-32 marks contain zero bytes that would end a C string.
// Bytes shorter than the prefix compare unequal.
bool startsWith(const std::string &bytes, const char *prefix, size_t length) {
  return bytes.compare(0, length, prefix, length) == 0;
}

// The same text read with an explicit byte order, where the unmarked forms have one: external
// data follows its mark (big-endian without one), internal data is in host order (little-endian).
std::optional<Reading> explicitOrderReading(const Reading &reading) {
  struct Form {
    CFStringEncoding unmarked, bigEndian, littleEndian;
    const char *bigMark, *littleMark;
    size_t markLength;
  };
  const Form forms[] = {
      {kCFStringEncodingUTF16, kCFStringEncodingUTF16BE, kCFStringEncodingUTF16LE, "\xFE\xFF", "\xFF\xFE", 2},
      {kCFStringEncodingUTF32, kCFStringEncodingUTF32BE, kCFStringEncodingUTF32LE, "\x00\x00\xFE\xFF",
       "\xFF\xFE\x00\x00", 4},
  };
  for (const Form &form : forms) {
    if (reading.encoding != form.unmarked) continue;
    const std::string &bytes = reading.bytes;
    if (!reading.external) {
      // Internal data that opens with the little-endian mark has no counterpart here, so the
      // caller skips the comparison.
      if (startsWith(bytes, form.littleMark, form.markLength)) return std::nullopt;
      return Reading{form.littleEndian, false, bytes};
    }
    // The mark is cut off and the rest read as internal data: external UTF-16 bytes FF FE 41 00
    // become 41 00 in UTF-16LE, the letter A.
    if (startsWith(bytes, form.littleMark, form.markLength))
      return Reading{form.littleEndian, false, bytes.substr(form.markLength)};
    if (startsWith(bytes, form.bigMark, form.markLength))
      return Reading{form.bigEndian, false, bytes.substr(form.markLength)};
    return Reading{form.bigEndian, false, bytes};
  }
  return std::nullopt;
}

// Two failures count as agreement, one failure does not; CFEqual is reached only with two strings.
bool sameOutcome(CFStringRef a, CFStringRef b) { return (!a && !b) || (a && b && CFEqual(a, b)); }

std::vector<UniChar> unitsOf(CFStringRef string) {
  std::vector<UniChar> units(static_cast<size_t>(CFStringGetLength(string)));
  CFStringGetCharacters(string, CFRangeMake(0, static_cast<CFIndex>(units.size())), units.data());
  return units;
}

// A high unit followed by a low one is a pair: D83D DE00 gives false, while DE00 D83D gives true
// at its first unit.
bool holdsLoneSurrogate(const std::vector<UniChar> &units) {
  for (size_t i = 0; i < units.size(); ++i) {
    bool high = units[i] >= 0xD800 && units[i] <= 0xDBFF;
    bool low = units[i] >= 0xDC00 && units[i] <= 0xDFFF;
    bool pairedHigh = high && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF;
    // Steps over the low half, which the next pass would otherwise take for a lone one.
    if (pairedHigh) ++i;
    else if (high || low) return true;
  }
  return false;
}

bool holdsZero(const std::vector<UniChar> &units) {
  for (UniChar unit : units)
    if (unit == 0) return true;
  return false;
}

// Borrows the string and releases only the copies it makes, each before a later return can skip
// it.
void requireReadsBack(CFStringRef string) {
  std::vector<UniChar> units = unitsOf(string);
  CFStringRef fromUnits = CFStringCreateWithCharacters(nullptr, units.data(), static_cast<CFIndex>(units.size()));
  require(fromUnits && CFEqual(fromUnits, string), "a string reads back through its UTF-16 units");
  CFRelease(fromUnits);

  CFIndex size = CFStringGetMaximumSizeForEncoding(static_cast<CFIndex>(units.size()), kCFStringEncodingUTF8) + 1;
  // The filler is not zero, so the check for an empty C string after a failure proves that the
  // call wrote the terminator.
  std::string utf8(static_cast<size_t>(size), 'x');
  bool converted = CFStringGetCString(string, utf8.data(), size, kCFStringEncodingUTF8);
  require(converted || holdsLoneSurrogate(units), "every string but one with a lone surrogate converts to UTF-8");
  if (!converted) {
    require(utf8[0] == '\0', "a failed conversion leaves an empty C string");
    return;
  }
  // An empty string must stop here: front() needs a unit, and a one-byte buffer would hold its
  // terminator, so the last check would not apply.
  if (units.empty()) return;
  // A NUL ends the C string; a leading U+FEFF would be read back as a UTF-8 byte-order mark.
  if (holdsZero(units) || units.front() == 0xFEFF) return;
  // The buffer is sized for the worst case; cutting at the terminator keeps the filler out of the
  // text read back.
  utf8.resize(std::char_traits<char>::length(utf8.data()));
  CFStringRef fromUtf8 = create({kCFStringEncodingUTF8, false, utf8});
  require(fromUtf8 && CFEqual(fromUtf8, string), "a string reads back through its UTF-8 text");
  CFRelease(fromUtf8);

  char tooSmall = 'x';
  require(!CFStringGetCString(string, &tooSmall, 1, kCFStringEncodingUTF8) && tooSmall == '\0',
          "a buffer without room for the NUL fails and is left empty");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzInput input(data, size);
  // With 11 encodings the remainder runs from 0 to 11: byte 5 picks UTF-16, while byte 23 gives 11
  // and takes the code from the next four bytes.
  size_t choice = input.byte() % (kEncodingCount + 1);
  Reading reading;
  reading.encoding = choice < kEncodingCount ? kEncodings[choice] : input.u32();
  reading.external = input.byte() & 1;
  reading.bytes = input.rest();

  CFStringRef string = create(reading);
  if (string) requireReadsBack(string);
  // Runs even when the first reading failed, since the explicit one must then fail too.
  if (std::optional<Reading> explicitOrder = explicitOrderReading(reading)) {
    CFStringRef same = create(*explicitOrder);
    require(sameOutcome(string, same), "a byte-order mark reads as the explicit byte order");
    if (same) CFRelease(same);
  }
  if (string) CFRelease(string);
  // Counts live objects, so both strings have to be released before it.
  fuzzing::requireNoLiveCFObjects();
  return 0;
}

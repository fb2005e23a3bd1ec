// RBString2CFString on host strings of any bytes and encoding code, by the host's conversion and
// by the byte road. Whatever the string: no crash, the string's locks given back, both roads
// agree where both give text, single-byte encodings always convert, a string whose bytes cannot
// be had gives nil or empty text, and nothing stays alive.
#include <CoreFoundation/CoreFoundation.h>

#include <initializer_list>
#include <string>

#include "convert/rbstring_to_cfstring.h"
#include "fuzz_checks.h"
#include "fuzz_input.h"
#include "host/runtime.h"
#include "host/string.h"
#include "host_checks.h"

namespace {

using fuzzing::FuzzInput;
using fuzzing::require;
namespace encoding = host::encoding;

const uint32_t kCodes[] = {encoding::kMacRoman, encoding::kUTF16,   encoding::kISOLatin1, encoding::kWindowsLatin1,
                           encoding::kASCII,    encoding::kUTF8,    encoding::kUTF32,     encoding::kUTF16BE,
                           encoding::kUTF32LE,  encoding::kUnknown};
constexpr size_t kCodeCount = sizeof kCodes / sizeof kCodes[0];

const char *const kHostConversion = "REALGetStringCFString";

bool everyByteConverts(uint32_t code) {
  return code == encoding::kMacRoman || code == encoding::kISOLatin1 || code == encoding::kWindowsLatin1 ||
         code == encoding::kUnknown;
}

// Converts with the `failing` services answering their failure value; the string's locks must
// balance.
CFStringRef convertWith(const host::String &string, std::initializer_list<const char *> failing) {
  host::runtime().reset();
  for (const char *service : failing) host::runtime().failService(service);
  CFStringRef converted = RBString2CFString(string.handleAs<REALstring>());
  require(host::runtime().callCount("REALLockString") == host::runtime().callCount("REALUnlockString"),
          "every lock on the string is given back");
  return converted;
}

// The byte road lets a leading byte-order mark decide how UTF-32 is read; the host's conversion
// reads the mark as a character.
bool markedUTF32(const std::string &bytes, uint32_t code) {
  return code == encoding::kUTF32 && (bytes.rfind(std::string("\xFF\xFE\0\0", 4), 0) == 0 ||
                                      bytes.rfind(std::string("\0\0\xFE\xFF", 4), 0) == 0);
}

void release(CFStringRef string) {
  if (string) CFRelease(string);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzInput input(data, size);
  fuzzing::beginHostInput(0);
  size_t choice = input.byte() % (kCodeCount + 1);
  uint32_t code = choice < kCodeCount ? kCodes[choice] : input.u32();
  {
    const std::string bytes = input.rest();
    host::String string = host::String::withEncoding(bytes, code);
    CFStringRef byHost = convertWith(string, {});
    CFStringRef byBytes = convertWith(string, {kHostConversion});
    require(!byHost || !byBytes || CFEqual(byHost, byBytes) || markedUTF32(bytes, code),
            "both roads give the same text");
    require(byBytes || !everyByteConverts(code), "every byte sequence converts in a single-byte encoding");
    CFStringRef withoutBytes = convertWith(string, {kHostConversion, "StringGetCString"});
    require(!withoutBytes || CFStringGetLength(withoutBytes) == 0,
            "a string whose bytes cannot be had gives nil or empty text");
    CFStringRef withoutCount = convertWith(string, {kHostConversion, "LenB( s as string ) as integer"});
    require(!withoutCount || CFStringGetLength(withoutCount) == 0,
            "a string whose byte count cannot be had gives nil or empty text");
    for (CFStringRef converted : {byHost, byBytes, withoutBytes, withoutCount}) release(converted);
  }
  fuzzing::requireCleanHost();
  return 0;
}

// REALBuildUnicodeString with any bytes, code and length, on every host version the plug-in tells
// apart, with any one build service failing or throwing. Whatever the input: no crash and no
// exception out of it; refused inputs call no service; a service that throws becomes exactly one
// host exception of the class its kind calls for; valid text comes back as the same text; and
// nothing stays alive.
#include <CoreFoundation/CoreFoundation.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "convert/unicode_string.h"
#include "fuzz_checks.h"
#include "fuzz_input.h"
#include "host/exception.h"
#include "host/runtime.h"
#include "host/string.h"
#include "host_checks.h"

namespace {

using fuzzing::FuzzInput;
using fuzzing::require;
using host::ThrowKind;
namespace encoding = host::encoding;

const uint32_t kCodes[] = {encoding::kMacRoman, encoding::kUTF16,   encoding::kISOLatin1,
                           encoding::kWindowsLatin1, encoding::kASCII, encoding::kUTF8,
                           encoding::kUTF32,    encoding::kUnknown};
constexpr size_t kCodeCount = sizeof kCodes / sizeof kCodes[0];

// Giving up a reference is not among them: a host whose release does nothing leaks by its own doing.
const char *const kBuildServices[] = {"REALBuildStringWithEncoding", "REALBuildString", "REALConvertString",
                                      "REALSetStringEncoding"};
constexpr size_t kServiceCount = sizeof kBuildServices / sizeof kBuildServices[0];

struct Kind {
  ThrowKind kind;
  const char *hostClass;
};
const Kind kKinds[] = {{ThrowKind::BadAlloc, "OutOfMemoryException"},
                       {ThrowKind::RangeError, "OutOfBoundsException"},
                       {ThrowKind::OutOfRange, "OutOfBoundsException"},
                       {ThrowKind::OverflowError, "OutOfBoundsException"},
                       {ThrowKind::UnderflowError, "OutOfBoundsException"},
                       {ThrowKind::Exception, "RuntimeException"},
                       {ThrowKind::NonStandard, "RuntimeException"}};
constexpr size_t kKindCount = sizeof kKinds / sizeof kKinds[0];

// What one input asks for: a fault on one build service (none, a failure value, or a throw).
struct Fault {
  const char *service = nullptr;
  const Kind *thrown = nullptr;
};

Fault faultFrom(FuzzInput &input) {
  uint8_t selector = input.byte();
  Fault fault;
  if (selector % 3 == 0) return fault;
  fault.service = kBuildServices[(selector / 3) % kServiceCount];
  if (selector % 3 == 2) fault.thrown = &kKinds[(selector / 3 / kServiceCount) % kKindCount];
  return fault;
}

void apply(const Fault &fault, bool withDescription) {
  if (!fault.service) return;
  if (fault.thrown) host::runtime().throwFromService(fault.service, fault.thrown->kind, withDescription ? "why" : "");
  else host::runtime().failService(fault.service);
}

size_t totalServiceCalls() {
  size_t calls = 0;
  for (const std::string &name : host::runtime().serviceNames()) calls += host::runtime().callCount(name);
  return calls;
}

// The text CoreFoundation reads from the bytes, in the machine's byte order for the UTF forms;
// nil where the bytes are not valid text in the code or the built string keeps a code of its own.
CFStringRef createExpected(const std::string &bytes, uint32_t code) {
  CFStringEncoding cfEncoding = code;
  if (code == encoding::kUTF16) cfEncoding = kCFStringEncodingUTF16LE;
  else if (code == encoding::kUTF32) cfEncoding = kCFStringEncodingUTF32LE;
  return CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8 *>(bytes.data()),
                                 static_cast<CFIndex>(bytes.size()), cfEncoding, false);
}

bool sevenBit(const std::string &bytes) {
  for (unsigned char byte : bytes)
    if (byte >= 0x80) return false;
  return true;
}

// A valid text comes back as the same text, read from the built string's UTF-8. A leading U+FEFF
// is left out of the comparison: read back from UTF-8 it would count as a byte-order mark.
void requireSameText(const host::String &built, const std::string &bytes, uint32_t code) {
  if (code == encoding::kUnknown && !sevenBit(bytes)) return;
  CFStringRef expected = createExpected(bytes, code);
  if (!expected) return;
  bool comparable = CFStringGetLength(expected) == 0 || CFStringGetCharacterAtIndex(expected, 0) != 0xFEFF;
  if (comparable) {
    require(!built.isNil(), "valid text builds a host string");
    std::optional<std::string> utf8 = built.utf8();
    require(utf8.has_value(), "a built host string holds text the host can read");
    CFStringRef actual = CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8 *>(utf8->data()),
                                                 static_cast<CFIndex>(utf8->size()), kCFStringEncodingUTF8, false);
    require(actual && CFEqual(actual, expected), "valid text comes back as the same text");
    CFRelease(actual);
  }
  CFRelease(expected);
}

void requireOneHostException(const Kind &kind) {
  std::vector<host::RaisedException> raised = host::takePendingExceptions();
  require(raised.size() == 1, "a throwing service gives exactly one host exception");
  require(raised.front().className == kind.hostClass, "the host exception's class follows the caught kind");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzInput input(data, size);
  fuzzing::beginHostInput(input.byte());
  size_t choice = input.byte() % (kCodeCount + 1);
  uint32_t code = choice < kCodeCount ? kCodes[choice] : input.u32();
  uint8_t countMode = input.byte() % 5;
  Fault fault = faultFrom(input);
  bool withDescription = input.byte() & 1;
  std::string bytes = input.rest();

  const char *pointer = countMode == 4 ? nullptr : bytes.data();
  RBInteger count = static_cast<RBInteger>(bytes.size());
  if (countMode == 1) count = 0;
  if (countMode == 2) count = -1 - static_cast<RBInteger>(input.u32());
  if (countMode == 3) count = RBInteger{INT32_MAX} + 1 + static_cast<RBInteger>(bytes.size());
  bool refused = countMode != 0 || bytes.empty();

  apply(fault, withDescription);
  {
    host::String built = host::String::adopt(
        reinterpret_cast<host::StringHandle>(REALBuildUnicodeString(pointer, count, code)));
    if (refused) {
      require(built.isNil() && totalServiceCalls() == 0, "a refused input gives nil and calls no service");
    } else if (fault.thrown && host::runtime().callCount(fault.service) > 0) {
      require(built.isNil(), "a throwing service gives nil");
      requireOneHostException(*fault.thrown);
    } else if (!fault.service) {
      requireSameText(built, bytes, code);
    }
  }
  fuzzing::requireCleanHost();
  return 0;
}

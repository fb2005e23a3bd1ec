/*
 * Builds host strings by one of two routes, chosen by the host's version: newer hosts take the
 * bytes and their encoding in one call, older ones get plain bytes and have the encoding set
 * afterwards. UTF-16 and UTF-32 input goes through a second host call that converts it to UTF-8,
 * while other encodings keep their bytes. Where the host cannot read UTF-32, ConvertUTF32ToUTF16
 * turns the text into UTF-16 first and the UTF-16 route finishes the work.
 */
#include "convert/unicode_string.h"

#include <cstdint>
#include <cstdlib>
#include <memory>

#include "convert/build_exception_guard.h"
#include "convert/held_references.h"
#include "convert/text_encodings.h"
#include "convert/utf32_to_utf16.h"
#include "diag/log.h"
#include "plugin/startup.h"

namespace {

// Hosts from 2012.0 build strings in a given encoding; from 2013.0 they also read UTF-32.
bool HostBuildsWithEncoding() { return rbversion_rbversion >= 2012.0; }
bool HostReadsUTF32() { return rbversion_rbversion >= 2013.0; }

// UTF-32 input up to this many bytes is converted in the calling frame.
const RBInteger kFrameUTF32Bytes = 799;

// Uses up the caller's reference to `built`: it is given up here whether or not the conversion
// succeeds, so callers must not release it again.
REALstring ConvertedToUTF8(REALstring built) {
  HeldString source(built);
  REALstring converted = REALConvertString(source.get(), kTextEncodingUTF8);
  source.reset();
  return converted;
}

// Narrowing `count` to 32 bits loses nothing because REALBuildUnicodeString has already refused
// anything above INT32_MAX.
REALstring PlainBuild(const char *bytes, RBInteger count, uint32_t encoding) {
  if (HostBuildsWithEncoding()) return REALBuildStringWithEncoding(bytes, static_cast<int32_t>(count), encoding);
  HeldString built(originalREALBuildString(bytes, static_cast<int32_t>(count)));
  if (built) REALSetStringEncoding(built.get(), encoding);
  return built.release();
}

bool IsSevenBit(const char *bytes, RBInteger count) {
  for (RBInteger i = 0; i < count; ++i)
    if (static_cast<unsigned char>(bytes[i]) >= 0x80) return false;
  return true;
}

REALstring BuildFromUTF32(const char *bytes, RBInteger count) {
  if (HostReadsUTF32()) {
    REALstring built = REALBuildStringWithEncoding(bytes, static_cast<int32_t>(count), kTextEncodingUTF32);
    return built ? ConvertedToUTF8(built) : nullptr;
  }
  // Bytes after the last whole unit are ignored: 10 bytes give 2 units.
  size_t unitCount = static_cast<size_t>(count / 4);
  // 799 bytes hold at most 199 whole units, so this has room for 2 * 199 + 1 = 399 UTF-16 units.
  // 800 bytes would be 200 units and need 401, hence the switch to the heap above the limit.
  UniChar frameArea[UTF16CapacityForUTF32(kFrameUTF32Bytes / 4)];
  std::unique_ptr<UniChar, decltype(&free)> heapArea(nullptr, &free);
  UniChar *area = frameArea;
  if (count > kFrameUTF32Bytes) {
    heapArea.reset(static_cast<UniChar *>(calloc(UTF16CapacityForUTF32(unitCount), sizeof(UniChar))));
    if (!heapArea) {
      if (DebuggingEnabled) LogMessageX("%s%s", kDebugPrefix, "Out of memory in REALBuildUnicodeStringUTF32.");
      return nullptr;
    }
    area = heapArea.get();
  }
  size_t written = ConvertUTF32ToUTF16(bytes, unitCount, area);
  return REALBuildUnicodeStringUTF16(area, static_cast<RBInteger>(written * sizeof(UniChar)));
}

REALstring BuildInEncoding(const char *bytes, RBInteger count, uint32_t encoding) {
  switch (encoding) {
    case kTextEncodingUTF16:
      return REALBuildUnicodeStringUTF16(reinterpret_cast<const UniChar *>(bytes), count);
    case kTextEncodingUTF32:
      return BuildFromUTF32(bytes, count);
    case kTextEncodingMacRoman:
    case kTextEncodingISOLatin1:
    case kTextEncodingWindowsLatin1:
    case kTextEncodingUnknown:
      // 7-bit text reads the same in all of these; telling the host it is ASCII keeps it plain.
      return PlainBuild(bytes, count, IsSevenBit(bytes, count) ? kTextEncodingASCII : encoding);
    case kTextEncodingASCII:
    case kTextEncodingUTF8:
      return PlainBuild(bytes, count, encoding);
    default:
      // An encoding not listed above is no failure: it is logged when debugging, then passed to
      // the host unchanged.
      if (DebuggingEnabled) LogMessageX("%s%s %u", kDebugPrefix, "Unknown encoding in REALBuildUnicodeString", encoding);
      return PlainBuild(bytes, count, encoding);
  }
}

}  // namespace

REALstring REALBuildUnicodeString(const char *bytes, RBInteger count, uint32_t encoding) {
  if (!bytes || count < 1) return nullptr;
  try {
    if (count > INT32_MAX) {
      if (DebuggingEnabled) LogMessageX("%s%s", kDebugPrefix, "Count too big for REALBuildUnicodeString.");
      return nullptr;
    }
    return BuildInEncoding(bytes, count, encoding);
  } catch (...) {
    RaiseHostExceptionForCaught();
    return nullptr;
  }
}

REALstring REALBuildUnicodeStringUTF16(const UniChar *units, RBInteger byteCount) {
  const char *bytes = reinterpret_cast<const char *>(units);
  if (HostBuildsWithEncoding()) {
    REALstring built = REALBuildStringWithEncoding(bytes, static_cast<int32_t>(byteCount), kTextEncodingUTF16);
    return built ? ConvertedToUTF8(built) : nullptr;
  }
  HeldString built(originalREALBuildString(bytes, static_cast<int32_t>(byteCount)));
  if (!built) {
    if (DebuggingEnabled) LogMessageX("%s%s", kDebugPrefix, "Out of memory in REALBuildUnicodeStringUTF16.");
    return nullptr;
  }
  // The mark must be set before the conversion, which is told only the target encoding and has to
  // learn the source encoding from the string.
  REALSetStringEncoding(built.get(), kTextEncodingUTF16);
  return ConvertedToUTF8(built.release());
}

// CFUUID: sixteen bytes, in the order of the textual form.
#include <CoreFoundation/CFUUID.h>

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cf_string.h"

namespace {

using Bytes = std::array<UInt8, 16>;

class UUID : public cf::Object {
 public:
  explicit UUID(const Bytes &bytes) : Object(cf::kUUIDTypeId), bytes_(bytes) {}

  const Bytes &bytes() const { return bytes_; }

  std::string text() const {
    // Thirty-two digits, four hyphens and the terminator make 37.
    char text[37];
    const Bytes &b = bytes_;
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", b[0], b[1],
                  b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    return text;
  }

  std::string description() const override {
    char prefix[40];
    std::snprintf(prefix, sizeof prefix, "<CFUUID %p> ", static_cast<const void *>(this));
    return prefix + text();
  }
  bool equals(const Object &other) const override { return bytes_ == static_cast<const UUID &>(other).bytes_; }
  CFHashCode hash() const override {
    CFHashCode hash;
    // The hash is simply the leading bytes, so equal UUIDs hash alike. Copying them avoids reading
    // an integer from an address that may not be aligned for it.
    std::memcpy(&hash, bytes_.data(), sizeof hash);
    return hash;
  }

 private:
  const Bytes bytes_;
};

const UUID *uuid(CFUUIDRef ref, const char *caller) { return cf::as<UUID>(ref, cf::kUUIDTypeId, caller); }

Bytes randomBytes() {
  Bytes bytes;
  size_t filled = 0;
  // getrandom may deliver fewer bytes than asked for or be interrupted by a signal, so the loop
  // continues from what is filled already. An interruption adds nothing and is retried; another
  // error is fatal, so a partly filled array is never returned.
  while (filled < bytes.size()) {
    const ssize_t got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (got < 0 && errno != EINTR) cf::fatal("CFUUIDCreate", "no random bytes to be had");
    if (got > 0) filled += static_cast<size_t>(got);
  }
  return bytes;
}

}  // namespace

extern "C" {

CFTypeID CFUUIDGetTypeID(void) { return cf::kUUIDTypeId; }

// A version 4 (random) UUID of the RFC 4122 variant.
CFUUIDRef CFUUIDCreate(CFAllocatorRef) {
  Bytes bytes = randomBytes();
  // The high four bits become the version and the low four stay random: 0xAB becomes 0x4B.
  bytes[6] = static_cast<UInt8>((bytes[6] & 0x0F) | 0x40);
  // The top two bits become 10 and the other six stay random: 0xFF becomes 0xBF. The first digit
  // of the fourth group is thus 8, 9, A or B.
  bytes[8] = static_cast<UInt8>((bytes[8] & 0x3F) | 0x80);
  return cf::refAs<CFUUIDRef>(new UUID(bytes));
}

// The bytes are kept as given; version and variant bits are neither checked nor set, so the bytes
// read back by CFUUIDGetUUIDBytes are the same.
CFUUIDRef CFUUIDCreateFromUUIDBytes(CFAllocatorRef, CFUUIDBytes bytes) {
  Bytes stored;
  static_assert(sizeof bytes == sizeof stored, "CFUUIDBytes holds sixteen bytes");
  std::memcpy(stored.data(), &bytes, sizeof bytes);
  return cf::refAs<CFUUIDRef>(new UUID(stored));
}

CFUUIDBytes CFUUIDGetUUIDBytes(CFUUIDRef theUUID) {
  CFUUIDBytes bytes;
  std::memcpy(&bytes, uuid(theUUID, "CFUUIDGetUUIDBytes")->bytes().data(), sizeof bytes);
  return bytes;
}

// The digits are upper case, and by CoreFoundation's Create rule the caller releases the string.
CFStringRef CFUUIDCreateString(CFAllocatorRef, CFUUIDRef theUUID) {
  return cf::createStringFromUTF8(uuid(theUUID, "CFUUIDCreateString")->text());
}

}  // extern "C"

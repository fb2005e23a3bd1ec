// Conversion between CFString's UTF-16 text and the byte encodings CFString knows, through ICU.
#ifndef FSEVENTS_STANDIN_CF_STRING_ENCODING_H
#define FSEVENTS_STANDIN_CF_STRING_ENCODING_H

#include <CoreFoundation/CFString.h>

#include <optional>
#include <string>

namespace cf {

// The text of the bytes; nothing for an unknown encoding or bytes that are invalid in it.
// An external representation of UTF-16/UTF-32 takes its byte order from a leading byte-order mark
// (dropped) and is big-endian without one; otherwise those two are in the machine's order.
std::optional<std::u16string> decodeBytes(const UInt8 *bytes, size_t count, CFStringEncoding encoding,
                                          bool isExternalRepresentation);

// The text in the encoding, without a byte-order mark or terminator; nothing for an unknown
// encoding or a character the encoding cannot represent.
std::optional<std::string> encodeText(const std::u16string &text, CFStringEncoding encoding);

// The most bytes one UTF-16 unit takes in the encoding; nothing for an unknown encoding.
std::optional<CFIndex> maxBytesPerUnit(CFStringEncoding encoding);

}  // namespace cf

#endif

/*
 * Converts between bytes in a CF encoding and UTF-16 text, using ICU converters chosen from one
 * table. Both directions look up the code, open a strict converter, convert into a worst-case
 * buffer and trim it to the length ICU reports. An empty optional means an unknown encoding or a
 * failed conversion, whereas empty input in a known encoding gives an empty result.
 */
#include "cf_string_encoding.h"

#include <unicode/ucnv.h>

#include <cstdint>
#include <memory>

namespace cf {
namespace {

#if U_IS_BIG_ENDIAN
// The byte order is named outright because ICU's plain "UTF-16" and "UTF-32" converters look for a
// byte order mark when reading and write one when encoding.
constexpr const char *kHostUTF16 = "UTF-16BE";
constexpr const char *kHostUTF32 = "UTF-32BE";
#else
constexpr const char *kHostUTF16 = "UTF-16LE";
constexpr const char *kHostUTF32 = "UTF-32LE";
#endif

struct Encoding {
  CFStringEncoding code;
  const char *converter;
  // For UTF-16/UTF-32 read as an external representation: ICU's BOM-detecting form, big-endian
  // when there is no mark. Null where the encoding has no byte order.
  const char *externalConverter;
  // The worst case for one UTF-16 unit, used to size encodeText's buffer. It must not be zero,
  // since CFStringGetMaximumSizeForEncoding divides by it.
  CFIndex maxBytesPerUnit;
};

// Adding an encoding here enables it in both directions; its name must be one ICU knows, or the
// converter fails to open.
constexpr Encoding kEncodings[] = {
    {kCFStringEncodingMacRoman, "macintosh", nullptr, 1},
    {kCFStringEncodingISOLatin1, "ISO-8859-1", nullptr, 1},
    {kCFStringEncodingWindowsLatin1, "windows-1252", nullptr, 1},
    {kCFStringEncodingASCII, "US-ASCII", nullptr, 1},
    {kCFStringEncodingUTF8, "UTF-8", nullptr, 3},
    {kCFStringEncodingUTF16, kHostUTF16, "UTF-16", 2},
    {kCFStringEncodingUTF16BE, "UTF-16BE", nullptr, 2},
    {kCFStringEncodingUTF16LE, "UTF-16LE", nullptr, 2},
    {kCFStringEncodingUTF32, kHostUTF32, "UTF-32", 4},
    {kCFStringEncodingUTF32BE, "UTF-32BE", nullptr, 4},
    {kCFStringEncodingUTF32LE, "UTF-32LE", nullptr, 4},
};

const Encoding *findEncoding(CFStringEncoding code) {
  for (const Encoding &encoding : kEncodings)
    if (encoding.code == code) return &encoding;
  return nullptr;
}

// Closes the converter on every return path, including the early ones after an ICU failure.
struct ConverterCloser {
  void operator()(UConverter *converter) const { ucnv_close(converter); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

// A converter that stops at the first invalid or unmappable sequence instead of substituting.
Converter openStrictConverter(const char *name) {
  UErrorCode status = U_ZERO_ERROR;
  Converter converter(ucnv_open(name, &status));
  if (U_FAILURE(status)) return nullptr;
  // ICU functions do nothing when status already holds a failure, so one check after both calls
  // covers them. Without these callbacks ICU would put in substitution characters and report
  // success.
  ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  ucnv_setFromUCallBack(converter.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  if (U_FAILURE(status)) return nullptr;
  return converter;
}

bool startsWithUTF8ByteOrderMark(const UInt8 *bytes, size_t count) {
  // The count is tested first, so shorter input is never read past its end.
  return count >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF;
}

}  // namespace

std::optional<std::u16string> decodeBytes(const UInt8 *bytes, size_t count, CFStringEncoding code,
                                          bool isExternalRepresentation) {
  const Encoding *encoding = findEncoding(code);
  if (encoding == nullptr) return std::nullopt;
  // Dropped whether or not the bytes are an external representation. Input of just EF BB BF leaves
  // a count of 0 and decodes to an empty string.
  if (code == kCFStringEncodingUTF8 && startsWithUTF8ByteOrderMark(bytes, count)) {
    bytes += 3;
    count -= 3;
  }
  if (count == 0) return std::u16string();
  if (count > INT32_MAX) return std::nullopt;

  // Only kCFStringEncodingUTF16 and UTF32 have an external form. The bytes FE FF 00 41 read as
  // external UTF-16 give "A"; read otherwise on a little-endian host they give the units FFFE and
  // 4100.
  const char *name =
      isExternalRepresentation && encoding->externalConverter ? encoding->externalConverter : encoding->converter;
  Converter converter = openStrictConverter(name);
  if (!converter) return std::nullopt;
  // No encoding here yields more UTF-16 units than bytes; a surplus unit leaves room for ICU's NUL.
  std::u16string text(count + 1, u'\0');
  UErrorCode status = U_ZERO_ERROR;
  const int32_t units = ucnv_toUChars(converter.get(), text.data(), static_cast<int32_t>(text.size()),
                                      reinterpret_cast<const char *>(bytes), static_cast<int32_t>(count), &status);
  // One malformed sequence rejects the whole input, so no partial text is returned.
  if (U_FAILURE(status)) return std::nullopt;
  text.resize(units);
  return text;
}

std::optional<std::string> encodeText(const std::u16string &text, CFStringEncoding code) {
  const Encoding *encoding = findEncoding(code);
  if (encoding == nullptr) return std::nullopt;
  if (text.empty()) return std::string();
  if (text.size() > INT32_MAX / 4) return std::nullopt;

  // The external converter is not used here, so encoded UTF-16 and UTF-32 come out in host order
  // without a byte order mark.
  Converter converter = openStrictConverter(encoding->converter);
  if (!converter) return std::nullopt;
  std::string bytes(text.size() * encoding->maxBytesPerUnit + 4, '\0');
  UErrorCode status = U_ZERO_ERROR;
  const int32_t length = ucnv_fromUChars(converter.get(), bytes.data(), static_cast<int32_t>(bytes.size()), text.data(),
                                         static_cast<int32_t>(text.size()), &status);
  // A character the encoding lacks, such as U+20AC in ISO-8859-1, ends up here, as does a lone
  // surrogate.
  if (U_FAILURE(status)) return std::nullopt;
  bytes.resize(length);
  return bytes;
}

// Counts are per UTF-16 unit, not per character: a surrogate pair in UTF-8 is allowed 6 bytes
// though it needs 4.
std::optional<CFIndex> maxBytesPerUnit(CFStringEncoding code) {
  const Encoding *encoding = findEncoding(code);
  if (encoding == nullptr) return std::nullopt;
  return encoding->maxBytesPerUnit;
}

}  // namespace cf

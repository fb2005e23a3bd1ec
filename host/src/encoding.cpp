/*
 * Converts between encoded bytes and UTF-16 through ICU. Each call opens its own strict converter
 * and closes it on return, so calls share no state. An encoding without a converter, a failed
 * opening and text that cannot be mapped all come back as nothing, with no partial result.
 */
#include "encoding.h"

#include <unicode/ucnv.h>

#include <memory>

#include "host/string.h"

namespace host::detail {
namespace {

constexpr bool kBigEndian = U_IS_BIG_ENDIAN;

// The UTF-16 and UTF-32 codes that name no byte order get the machine's own by explicit name,
// since ICU's plain "UTF-16" converter handles byte order marks itself.
const char *converterName(std::uint32_t code) {
  switch (code) {
    case encoding::kMacRoman:
      return "macintosh";
    case encoding::kISOLatin1:
      return "ISO-8859-1";
    case encoding::kWindowsLatin1:
      return "windows-1252";
    case encoding::kASCII:
      return "US-ASCII";
    case encoding::kUTF8:
      return "UTF-8";
    case encoding::kUTF16:
      return kBigEndian ? "UTF-16BE" : "UTF-16LE";
    case encoding::kUTF16BE:
      return "UTF-16BE";
    case encoding::kUTF16LE:
      return "UTF-16LE";
    case encoding::kUTF32:
      return kBigEndian ? "UTF-32BE" : "UTF-32LE";
    case encoding::kUTF32BE:
      return "UTF-32BE";
    case encoding::kUTF32LE:
      return "UTF-32LE";
    default:
      return nullptr;
  }
}

struct CloseConverter {
  void operator()(UConverter *converter) const { ucnv_close(converter); }
};
using Converter = std::unique_ptr<UConverter, CloseConverter>;

// A converter that stops at the first byte or character it cannot map, instead of substituting.
Converter openStrict(std::uint32_t code) {
  const char *name = converterName(code);
  if (name == nullptr) return nullptr;
  UErrorCode status = U_ZERO_ERROR;
  Converter converter(ucnv_open(name, &status));
  if (U_FAILURE(status)) return nullptr;
  // ICU calls do nothing once `status` holds a failure, so one check after both calls is enough.
  ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  ucnv_setFromUCallBack(converter.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  if (U_FAILURE(status)) return nullptr;
  return converter;
}

}  // namespace

std::optional<std::u16string> decode(std::string_view bytes, std::uint32_t code) {
  Converter converter = openStrict(code);
  if (!converter) return std::nullopt;
  // Tested after the converter is opened, so empty bytes in an unknown encoding still give nothing
  // rather than empty text.
  if (bytes.empty()) return std::u16string();
  // Each byte gives at most one UTF-16 unit in every encoding offered, plus room for the zero.
  std::u16string text(bytes.size() + 1, u'\0');
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = ucnv_toUChars(converter.get(), text.data(), static_cast<int32_t>(text.size()), bytes.data(),
                                 static_cast<int32_t>(bytes.size()), &status);
  if (U_FAILURE(status)) return std::nullopt;
  // Cuts off the spare room and the closing zero: the two UTF-8 bytes of "é" get a buffer of 3
  // units and leave 1.
  text.resize(static_cast<std::size_t>(length));
  return text;
}

std::optional<std::string> encode(std::u16string_view text, std::uint32_t code) {
  Converter converter = openStrict(code);
  if (!converter) return std::nullopt;
  if (text.empty()) return std::string();
  // Four bytes per UTF-16 unit is the most any of the encodings offered needs.
  std::string bytes(text.size() * 4 + 4, '\0');
  UErrorCode status = U_ZERO_ERROR;
  // The euro sign is one unit, so the buffer is 8 bytes: UTF-8 fills 3 of them, while ISO-8859-1
  // has no form for it and the call fails.
  int32_t length = ucnv_fromUChars(converter.get(), bytes.data(), static_cast<int32_t>(bytes.size()), text.data(),
                                   static_cast<int32_t>(text.size()), &status);
  if (U_FAILURE(status)) return std::nullopt;
  bytes.resize(static_cast<std::size_t>(length));
  return bytes;
}

}  // namespace host::detail

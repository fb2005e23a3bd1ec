// Text in the encodings host strings carry, converted through ICU.
#ifndef HOST_SRC_ENCODING_H
#define HOST_SRC_ENCODING_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace host::detail {

// UTF-16 text of `bytes` read in `encoding`; nothing for bytes invalid in it or an encoding the
// host cannot convert (0xFFFF among them).
std::optional<std::u16string> decode(std::string_view bytes, std::uint32_t encoding);

// `text` written in `encoding`; nothing when a character has no form there.
std::optional<std::string> encode(std::u16string_view text, std::uint32_t encoding);

}  // namespace host::detail

#endif

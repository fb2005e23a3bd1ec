// Bytes as base64 (RFC 4648, with padding), for JSON records that must carry a name's exact bytes.
#ifndef FSEVENTS_WATCH_BASE64_TEXT_H
#define FSEVENTS_WATCH_BASE64_TEXT_H

#include <string>
#include <string_view>

namespace watch {

std::string base64(std::string_view bytes);

}  // namespace watch

#endif

// The URI-reference grammar of RFC 3986, as far as CFURL needs it: validation, the path
// component, and percent escapes (of UTF-8 bytes).
#ifndef FSEVENTS_STANDIN_CF_URL_SYNTAX_H
#define FSEVENTS_STANDIN_CF_URL_SYNTAX_H

#include <optional>
#include <string>
#include <string_view>

namespace cf {

// Whether the text is a URI reference: an absolute URL or a relative one.
bool isURIReference(std::string_view text);

// The path component of a valid URI reference, still escaped.
std::string_view uriPath(std::string_view reference);

// The path with every byte that may not stand in a URL path written as %XX.
std::string percentEncodePath(std::string_view path);

// The bytes the escapes stand for; nothing when an escape is malformed.
std::optional<std::string> percentDecode(std::string_view text);

}  // namespace cf

#endif

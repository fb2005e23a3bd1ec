/*
 * Checks URI references against the grammar and converts between paths and their escaped form.
 * Validation and path extraction share one splitter, which cuts the text at its delimiters without
 * judging it; the validator then tests each piece against the characters allowed there. The pieces
 * are views into the caller's text, so nothing is copied until a path is encoded or decoded.
 * Encoding and decoding work byte by byte and know nothing of the characters those bytes form.
 */
#include "cf_url_syntax.h"

#include <cctype>

namespace cf {
namespace {

bool isAlpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
// The cast matters because isxdigit is undefined for negative values, which bytes from 0x80 up are
// where char is signed.
bool isHexDigit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }
bool isUnreserved(char c) { return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~'; }
bool isSubDelim(char c) { return std::string_view("!$&'()*+,;=").find(c) != std::string_view::npos; }
bool isPathChar(char c) { return isUnreserved(c) || isSubDelim(c) || c == ':' || c == '@'; }

// Every character is either a percent escape or satisfies `allowed`.
template <class Allowed>
bool consistsOf(std::string_view text, Allowed allowed) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%') {
      // Both digits must lie inside the text: "%4" has size 2, so i + 2 reaches the end and it is
      // refused, while "%41" passes.
      if (i + 2 >= text.size() || !isHexDigit(text[i + 1]) || !isHexDigit(text[i + 2])) return false;
      i += 2;
    } else if (!allowed(text[i])) {
      return false;
    }
  }
  return true;
}

// Empty text passes, so a reference without a query or fragment needs no special case.
bool isQueryOrFragment(std::string_view text) {
  return consistsOf(text, [](char c) { return isPathChar(c) || c == '/' || c == '?'; });
}

bool isPath(std::string_view text) {
  return consistsOf(text, [](char c) { return isPathChar(c) || c == '/'; });
}

// An empty port is valid, as in "host:", and the number has no upper limit here.
bool isPort(std::string_view text) {
  for (char c : text)
    if (!isDigit(c)) return false;
  return true;
}

// IPv6 addresses are checked for their alphabet only; IPvFuture is "v" HEXDIG+ "." then more.
bool isIPLiteral(std::string_view inside) {
  if (!inside.empty() && (inside[0] == 'v' || inside[0] == 'V')) {
    const size_t dot = inside.find('.');
    // A dot at index 1 would leave no hex digit after the "v", so "v.a" is refused and "v1.a"
    // passes; "v1." fails because nothing follows the dot.
    if (dot == std::string_view::npos || dot < 2 || dot + 1 == inside.size()) return false;
    for (char c : inside.substr(1, dot - 1))
      if (!isHexDigit(c)) return false;
    for (char c : inside.substr(dot + 1))
      if (!isUnreserved(c) && !isSubDelim(c) && c != ':') return false;
    return true;
  }
  if (inside.empty()) return false;
  for (char c : inside)
    if (!isHexDigit(c) && c != ':' && c != '.') return false;
  return true;
}

bool isAuthority(std::string_view authority) {
  // Cutting at the last "@" leaves any earlier one in the user info, whose alphabet lacks it, so
  // "a@b@host" is refused.
  const size_t at = authority.rfind('@');
  if (at != std::string_view::npos) {
    const auto userInfo = authority.substr(0, at);
    if (!consistsOf(userInfo, [](char c) { return isUnreserved(c) || isSubDelim(c) || c == ':'; })) return false;
    authority.remove_prefix(at + 1);
  }
  std::string_view port;
  // Brackets are handled first because the colons of an IPv6 address would otherwise be taken for
  // the port separator.
  if (!authority.empty() && authority[0] == '[') {
    const size_t close = authority.find(']');
    if (close == std::string_view::npos || !isIPLiteral(authority.substr(1, close - 1))) return false;
    const auto rest = authority.substr(close + 1);
    if (!rest.empty() && rest[0] != ':') return false;
    if (!rest.empty()) port = rest.substr(1);
  } else {
    const size_t colon = authority.rfind(':');
    if (colon != std::string_view::npos) {
      port = authority.substr(colon + 1);
      authority = authority.substr(0, colon);
    }
    if (!consistsOf(authority, [](char c) { return isUnreserved(c) || isSubDelim(c); })) return false;
  }
  return isPort(port);
}

// The length of a leading "scheme:", or 0 when there is none.
size_t schemeLength(std::string_view text) {
  if (text.empty() || !isAlpha(text[0])) return 0;
  for (size_t i = 1; i < text.size(); ++i) {
    const char c = text[i];
    // The length includes the colon, so "http:" gives 5 and the caller can strip it in one step.
    if (c == ':') return i + 1;
    if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') return 0;
  }
  return 0;
}

struct Parts {
  bool hasScheme;
  bool hasAuthority;
  std::string_view authority;
  std::string_view path;
  std::string_view query;
  std::string_view fragment;
};

Parts split(std::string_view text) {
  Parts parts{};
  const size_t hash = text.find('#');
  if (hash != std::string_view::npos) {
    parts.fragment = text.substr(hash + 1);
    text = text.substr(0, hash);
  }
  const size_t question = text.find('?');
  if (question != std::string_view::npos) {
    parts.query = text.substr(question + 1);
    text = text.substr(0, question);
  }
  const size_t scheme = schemeLength(text);
  parts.hasScheme = scheme > 0;
  text.remove_prefix(scheme);
  if (text.substr(0, 2) == "//") {
    text.remove_prefix(2);
    const size_t slash = text.find('/');
    parts.hasAuthority = true;
    parts.authority = text.substr(0, slash);
    text = slash == std::string_view::npos ? std::string_view() : text.substr(slash);
  }
  parts.path = text;
  return parts;
}

// The character must already have passed isHexDigit; 'F' and 'f' both give 15.
int hexValue(char c) {
  if (isDigit(c)) return c - '0';
  return std::tolower(static_cast<unsigned char>(c)) - 'a' + 10;
}

}  // namespace

bool isURIReference(std::string_view text) {
  const Parts parts = split(text);
  if (!isQueryOrFragment(parts.query) || !isQueryOrFragment(parts.fragment) || !isPath(parts.path)) return false;
  // After an authority the path is empty or starts with a slash, so the colon test below cannot
  // concern it.
  if (parts.hasAuthority) return isAuthority(parts.authority);
  // Without a scheme, a colon in the first segment would read as one (RFC 3986 path-noscheme).
  if (!parts.hasScheme) return parts.path.substr(0, parts.path.find('/')).find(':') == std::string_view::npos;
  return true;
}

std::string_view uriPath(std::string_view reference) { return split(reference).path; }

std::string percentEncodePath(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  encoded.reserve(path.size());
  for (char c : path) {
    // "%" is not a path character, so it is written as "%25" and percentDecode restores the exact
    // input. For the same reason text that is already escaped gets escaped again.
    if (isPathChar(c) || c == '/') {
      encoded += c;
    } else {
      // As an unsigned byte the value shifts without sign extension: the UTF-8 bytes C3 A9 become
      // "%C3%A9".
      const auto byte = static_cast<unsigned char>(c);
      encoded += '%';
      encoded += kHex[byte >> 4];
      encoded += kHex[byte & 0xF];
    }
  }
  return encoded;
}

std::optional<std::string> percentDecode(std::string_view text) {
  std::string decoded;
  decoded.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      decoded += text[i];
      continue;
    }
    if (i + 2 >= text.size() || !isHexDigit(text[i + 1]) || !isHexDigit(text[i + 2])) return std::nullopt;
    // "%2F" gives 2 * 16 + 15 = 47, a slash. A "+" is not an escape and was copied as it is.
    decoded += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
    i += 2;
  }
  return decoded;
}

}  // namespace cf

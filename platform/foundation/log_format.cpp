#include "log_format.h"

#include <CoreFoundation/CoreFoundation.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace foundation {
namespace {

// One conversion, rebuilt for snprintf with any '*' replaced by its argument's value.
struct Conversion {
  std::string directive = "%";  // then the flags, width and precision; length and type are kept apart
  std::string length;
  char type = '\0';
};

template <class T>
std::string printOne(const std::string &directive, T value) {
  const int size = std::snprintf(nullptr, 0, directive.c_str(), value);
  if (size <= 0) return std::string();
  std::string text(static_cast<size_t>(size) + 1, '\0');
  std::snprintf(text.data(), text.size(), directive.c_str(), value);
  text.resize(static_cast<size_t>(size));
  return text;
}

size_t skipDigits(const std::string &format, size_t at) {
  while (at < format.size() && format[at] >= '0' && format[at] <= '9') ++at;
  return at;
}

// Reads flags, width, precision and length after the '%' at `at`; returns where the type letter is.
size_t parseConversion(const std::string &format, size_t at, va_list *args, Conversion &conversion) {
  const size_t flags = format.find_first_not_of("-+ #0'", at);
  conversion.directive.append(format, at, (flags == std::string::npos ? format.size() : flags) - at);
  at = flags == std::string::npos ? format.size() : flags;

  if (at < format.size() && format[at] == '*') {
    conversion.directive += std::to_string(va_arg(*args, int));  // a negative width reads as the '-' flag
    ++at;
  } else {
    const size_t end = skipDigits(format, at);
    conversion.directive.append(format, at, end - at);
    at = end;
  }
  if (at < format.size() && format[at] == '.') {
    ++at;
    if (at < format.size() && format[at] == '*') {
      const int precision = va_arg(*args, int);
      if (precision >= 0) conversion.directive += "." + std::to_string(precision);  // negative: as if none
      ++at;
    } else {
      const size_t end = skipDigits(format, at);
      conversion.directive += "." + format.substr(at, end - at);
      at = end;
    }
  }
  const size_t type = format.find_first_not_of("hlqLjzt", at);
  conversion.length = format.substr(at, (type == std::string::npos ? format.size() : type) - at);
  if (conversion.length == "q") conversion.length = "ll";  // BSD's name for long long
  return type == std::string::npos ? format.size() : type;
}

std::string printSigned(const std::string &directive, const std::string &length, va_list *args) {
  if (length == "l") return printOne(directive, va_arg(*args, long));
  if (length == "ll") return printOne(directive, va_arg(*args, long long));
  if (length == "j") return printOne(directive, va_arg(*args, intmax_t));
  if (length == "z" || length == "t") return printOne(directive, va_arg(*args, ptrdiff_t));
  return printOne(directive, va_arg(*args, int));  // hh and h arrive promoted to int
}

std::string printUnsigned(const std::string &directive, const std::string &length, va_list *args) {
  if (length == "l") return printOne(directive, va_arg(*args, unsigned long));
  if (length == "ll") return printOne(directive, va_arg(*args, unsigned long long));
  if (length == "j") return printOne(directive, va_arg(*args, uintmax_t));
  if (length == "z" || length == "t") return printOne(directive, va_arg(*args, size_t));
  return printOne(directive, va_arg(*args, unsigned int));
}

// What a conversion's type letter prints, and so which argument it reads.
enum class Kind { kPercent, kObject, kSigned, kUnsigned, kCharacter, kText, kPointer, kFloating, kCount, kUnknown };

Kind kindOf(char type) {
  switch (type) {
    case '%':
      return Kind::kPercent;
    case '@':
      return Kind::kObject;
    case 'd':
    case 'i':
      return Kind::kSigned;
    case 'o':
    case 'u':
    case 'x':
    case 'X':
      return Kind::kUnsigned;
    case 'c':
      return Kind::kCharacter;
    case 's':
      return Kind::kText;
    case 'p':
      return Kind::kPointer;
    case 'e':
    case 'E':
    case 'f':
    case 'F':
    case 'g':
    case 'G':
    case 'a':
    case 'A':
      return Kind::kFloating;
    case 'n':
      return Kind::kCount;
    default:
      return Kind::kUnknown;
  }
}

// Which length modifiers a conversion takes; snprintf must never read an argument of another type.
bool takesLength(Kind kind, const std::string &length) {
  if (length.empty()) return true;
  switch (kind) {
    case Kind::kSigned:
    case Kind::kUnsigned:
      return length == "hh" || length == "h" || length == "l" || length == "ll" || length == "j" || length == "z" ||
             length == "t";
    case Kind::kFloating:
      return length == "l" || length == "L";
    case Kind::kCharacter:
    case Kind::kText:
      return length == "l";
    default:
      return false;
  }
}

// The text of one conversion; an unknown one is copied as it stands and consumes nothing.
std::string convert(const Conversion &conversion, const std::string &asWritten, va_list *args) {
  const Kind kind = kindOf(conversion.type);
  if (!takesLength(kind, conversion.length)) return asWritten;
  const std::string directive = conversion.directive + conversion.length + conversion.type;
  switch (kind) {
    case Kind::kPercent:
      return "%";
    case Kind::kObject:
      return describe(va_arg(*args, const void *));
    case Kind::kSigned:
      return printSigned(directive, conversion.length, args);
    case Kind::kUnsigned:
      return printUnsigned(directive, conversion.length, args);
    case Kind::kCharacter:
      return printOne(directive, va_arg(*args, int));
    case Kind::kText:
      return printOne(directive, va_arg(*args, const char *));
    case Kind::kPointer:
      return printOne(directive, va_arg(*args, void *));
    case Kind::kFloating:
      if (conversion.length == "L") return printOne(directive, va_arg(*args, long double));
      return printOne(directive, va_arg(*args, double));
    case Kind::kCount:
      // Writing through a pointer from a log format is a hazard and no caller needs it.
      static_cast<void>(va_arg(*args, void *));
      return std::string();
    case Kind::kUnknown:
      break;
  }
  return asWritten;
}

}  // namespace

std::string formatMessage(const std::string &format, va_list *args) {
  std::string message;
  size_t at = 0;
  while (at < format.size()) {
    const size_t percent = format.find('%', at);
    message.append(format, at, percent == std::string::npos ? std::string::npos : percent - at);
    if (percent == std::string::npos) break;

    Conversion conversion;
    const size_t type = parseConversion(format, percent + 1, args, conversion);
    if (type >= format.size()) {
      message.append(format, percent, std::string::npos);
      break;
    }
    conversion.type = format[type];
    message += convert(conversion, format.substr(percent, type + 1 - percent), args);
    at = type + 1;
  }
  return message;
}

std::string describe(const void *object) {
  if (object == nullptr) return "(null)";
  CFStringRef description = CFCopyDescription(object);
  const CFIndex size = CFStringGetMaximumSizeForEncoding(CFStringGetLength(description), kCFStringEncodingUTF8) + 1;
  std::string text(static_cast<size_t>(size), '\0');
  // Descriptions are well-formed text: a string's own lone surrogates are U+FFFD in it.
  if (!CFStringGetCString(description, text.data(), size, kCFStringEncodingUTF8)) text.clear();
  CFRelease(description);
  text.resize(std::strlen(text.c_str()));
  return text;
}

}  // namespace foundation

/*
 * Cuts a format string into literal text and field pieces in one pass, looking letters up in two
 * small tables. "%p\t%i" becomes Path, a Text holding a tab, and Id. An unknown letter throws
 * rather than passing through as text.
 */
#include "record_format.h"

namespace watch {

namespace {

struct Directive {
  char letter;
  FormatField field;
};

constexpr Directive kDirectives[] = {
    {'p', FormatField::Path},      {'f', FormatField::FlagNames}, {'x', FormatField::FlagsHex},
    {'i', FormatField::Id},        {'n', FormatField::Index},     {'c', FormatField::Count},
    {'t', FormatField::LocalTime}, {'T', FormatField::UtcTime},
};

constexpr struct {
  char letter;
  char character;
} kEscapes[] = {{'t', '\t'}, {'n', '\n'}, {'\\', '\\'}};

void appendText(RecordFormat &format, char c) {
  // Neighbouring literal characters share one piece, so "a%%b" is the single Text "a%b".
  if (format.empty() || format.back().field != FormatField::Text) format.push_back({FormatField::Text, ""});
  format.back().text += c;
}

FormatField directive(char letter) {
  for (const Directive &d : kDirectives)
    if (d.letter == letter) return d.field;
  throw FormatError(std::string("unknown field '%") + letter + "' (the fields are %p %f %x %i %n %c %t %T and %%)");
}

char escaped(char letter) {
  for (const auto &e : kEscapes)
    if (e.letter == letter) return e.character;
  throw FormatError(std::string("unknown escape '\\") + letter + "' (the escapes are \\t \\n and \\\\)");
}

}  // namespace

RecordFormat parseRecordFormat(std::string_view text) {
  RecordFormat format;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c != '%' && c != '\\') {
      appendText(format, c);
      continue;
    }
    // Checked before the next character is read, so a lone '%' or '\' at the end never reads past
    // the text.
    if (i + 1 == text.size()) throw FormatError(std::string("'") + c + "' at the end, with nothing after it");
    // Advancing here consumes the letter, so the loop does not see it again as text.
    const char next = text[++i];
    if (c == '\\')
      appendText(format, escaped(next));
    else if (next == '%')
      appendText(format, '%');
    else
      format.push_back({directive(next), ""});
  }
  return format;
}

}  // namespace watch

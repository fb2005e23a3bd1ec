/*
 * Parses member declarations such as "Add(a as Integer, b() as String) as Integer" by recursive
 * descent: a Reader moves over the text while readType and readParameter take their parts from it.
 * Type names are lowered as they are read, while member and parameter names keep their case and
 * are compared without regard to it. Text that does not fit throws std::invalid_argument, which
 * registration turns into a ledger fault.
 */
#include "host/declaration.h"

#include <cctype>
#include <stdexcept>

namespace host {
namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  // The cast is needed because std::tolower is undefined for negative char values.
  for (char &c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool isWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// A small cursor over the declaration text; every read skips blanks first.
class Reader {
 public:
  // Only a view is kept, so the text must outlive the Reader.
  explicit Reader(std::string_view text) : text_(text) {}

  bool atEnd() {
    skipBlanks();
    return pos_ == text_.size();
  }

  // A miss moves past blanks only, so the caller can try something else at the same place.
  bool take(char c) {
    skipBlanks();
    if (pos_ < text_.size() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }

  std::string word() {
    skipBlanks();
    std::size_t start = pos_;
    while (pos_ < text_.size() && isWordChar(text_[pos_])) ++pos_;
    if (start == pos_) fail("a name");
    return std::string(text_.substr(start, pos_ - start));
  }

  // Compares a whole word, so "assert" is not taken for "as", and steps back on a miss. Testing
  // for a word character first keeps word() from throwing where the keyword is optional.
  bool takeKeyword(std::string_view keyword) {
    skipBlanks();
    std::size_t save = pos_;
    if (pos_ < text_.size() && isWordChar(text_[pos_]) && equalsIgnoringCase(word(), keyword)) return true;
    pos_ = save;
    return false;
  }

  // Positions count from 0: "Add(" fails with "expected a name at position 4".
  [[noreturn]] void fail(const char *expected) const {
    throw std::invalid_argument("declaration \"" + std::string(text_) + "\": expected " + expected + " at position " +
                                std::to_string(pos_));
  }

 private:
  void skipBlanks() {
    while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_]))) ++pos_;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

TypeName readType(Reader &in) {
  TypeName type{lower(in.word()), false};
  if (in.take('(')) {
    if (!in.take(')')) in.fail("')'");
    type.isArray = true;
  }
  return type;
}

// The brackets may follow the name or the type: "a() as String" and "a as String()" both give an
// array of strings.
Parameter readParameter(Reader &in) {
  Parameter parameter;
  parameter.name = in.word();
  bool isArray = false;
  if (in.take('(')) {
    if (!in.take(')')) in.fail("')'");
    isArray = true;
  }
  if (!in.takeKeyword("as")) in.fail("'as'");
  parameter.type = readType(in);
  parameter.type.isArray = parameter.type.isArray || isArray;
  return parameter;
}

}  // namespace

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

TypeName TypeName::parse(std::string_view text) {
  Reader in(text);
  TypeName type = readType(in);
  // Without this test "Integer x" would pass as "Integer".
  if (!in.atEnd()) in.fail("the end");
  return type;
}

Declaration Declaration::parse(std::string_view text) {
  Reader in(text);
  Declaration declaration;
  declaration.name = in.word();
  // "F" and "F()" both mean no parameters. Once the loop is entered a parameter must follow, also
  // after each comma, so "F(a as Integer,)" is refused.
  if (in.take('(') && !in.take(')')) {
    do {
      declaration.parameters.push_back(readParameter(in));
    } while (in.take(','));
    if (!in.take(')')) in.fail("',' or ')'");
  }
  if (in.takeKeyword("as")) declaration.result = readType(in);
  if (!in.atEnd()) in.fail("the end");
  return declaration;
}

// Parameter names are ignored, but the result type counts: the same name and parameters with
// another result do not match.
bool Declaration::sameSignature(const Declaration &other) const {
  if (!equalsIgnoringCase(name, other.name) || result != other.result) return false;
  if (parameters.size() != other.parameters.size()) return false;
  for (std::size_t i = 0; i < parameters.size(); ++i) {
    if (!(parameters[i].type == other.parameters[i].type)) return false;
  }
  return true;
}

// Leaves out parameter names and lowers the member name, so declarations that differ only in these
// give the same text.
std::string Declaration::signature() const {
  std::string text = lower(name) + "(";
  for (std::size_t i = 0; i < parameters.size(); ++i) {
    if (i > 0) text += ", ";
    text += parameters[i].type.text();
  }
  text += ")";
  if (result) text += " as " + result->text();
  return text;
}

}  // namespace host

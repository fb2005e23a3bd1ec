// Member declarations in the host language ("Start as boolean", "Constructor(path as string)"),
// parsed so that members are found by signature and calls are checked against their types.
#ifndef HOST_DECLARATION_H
#define HOST_DECLARATION_H

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace host {

// A type as written in a declaration; `name` is kept in lower case, the language ignores case.
struct TypeName {
  std::string name;
  bool isArray = false;

  bool operator==(const TypeName &other) const { return name == other.name && isArray == other.isArray; }
  bool operator!=(const TypeName &other) const { return !(*this == other); }
  std::string text() const { return isArray ? name + "()" : name; }

  // "Integer", "String()"; throws std::invalid_argument for anything else.
  static TypeName parse(std::string_view text);
};

struct Parameter {
  std::string name;
  TypeName type;
};

struct Declaration {
  std::string name;
  std::vector<Parameter> parameters;
  std::optional<TypeName> result;

  // Throws std::invalid_argument for text that is no declaration.
  static Declaration parse(std::string_view text);

  // Same name (letter case ignored), same parameter types in order, same result type;
  // parameter names do not count.
  bool sameSignature(const Declaration &other) const;

  // Canonical text, for messages: "start() as boolean".
  std::string signature() const;
};

bool equalsIgnoringCase(std::string_view a, std::string_view b);

}  // namespace host

#endif

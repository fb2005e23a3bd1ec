// How the C++ types of a typed call meet declared host types and the plug-in's calling convention.
// Included by host/object.h once Object is complete.
#ifndef HOST_DETAIL_MARSHAL_H
#define HOST_DETAIL_MARSHAL_H

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

#include "host/declaration.h"
#include "host/members.h"

namespace host::detail {

inline bool isScalar(const TypeName &type, const char *name) { return !type.isArray && type.name == name; }

// integer, UInt64, double, boolean and string travel as values; everything else is an object.
bool isValueType(const TypeName &type);

template <class T>
struct Marshal;  // no specialization: the C++ type cannot stand for any host type

template <>
struct Marshal<void> {
  using Abi = void;
  static constexpr const char *kName = "void";
  static bool fitsResult(const std::optional<TypeName> &type) { return !type; }
};

// The scalar types pass unchanged, each for one declared type.
template <class T, class AbiType>
struct ScalarMarshal {
  using Abi = AbiType;
  static Abi toAbi(T value) { return static_cast<Abi>(value); }
  static T fromResult(Abi value) { return static_cast<T>(value); }
  static T fromArgument(Abi value) { return static_cast<T>(value); }
  static void check(const TypeName &, const T &) {}
};

template <>
struct Marshal<std::int64_t> : ScalarMarshal<std::int64_t, std::int64_t> {
  static constexpr const char *kName = "std::int64_t";
  static bool fits(const TypeName &type) { return isScalar(type, "integer"); }
  static bool fitsResult(const std::optional<TypeName> &type) { return type && fits(*type); }
};

template <>
struct Marshal<std::uint64_t> : ScalarMarshal<std::uint64_t, std::uint64_t> {
  static constexpr const char *kName = "std::uint64_t";
  static bool fits(const TypeName &type) { return isScalar(type, "uint64"); }
  static bool fitsResult(const std::optional<TypeName> &type) { return type && fits(*type); }
};

template <>
struct Marshal<double> : ScalarMarshal<double, double> {
  static constexpr const char *kName = "double";
  static bool fits(const TypeName &type) { return isScalar(type, "double"); }
  static bool fitsResult(const std::optional<TypeName> &type) { return type && fits(*type); }
};

// A boolean is one byte, 0 or 1; only that byte is looked at.
template <>
struct Marshal<bool> {
  using Abi = unsigned char;
  static constexpr const char *kName = "bool";
  static bool fits(const TypeName &type) { return isScalar(type, "boolean"); }
  static bool fitsResult(const std::optional<TypeName> &type) { return type && fits(*type); }
  static Abi toAbi(bool value) { return value ? 1 : 0; }
  static bool fromResult(Abi value) { return value != 0; }
  static bool fromArgument(Abi value) { return value != 0; }
  static void check(const TypeName &, bool) {}
};

// A string argument is lent for the call; a string result carries the caller's reference; an
// event's string argument is the plug-in's, so the handler gets a reference of its own.
template <>
struct Marshal<String> {
  using Abi = StringHandle;
  static constexpr const char *kName = "host::String";
  static bool fits(const TypeName &type) { return isScalar(type, "string"); }
  static bool fitsResult(const std::optional<TypeName> &type) { return type && fits(*type); }
  static Abi toAbi(const String &value) { return value.handle(); }
  static String fromResult(Abi value) { return String::adopt(value); }
  static String fromArgument(Abi value) { return String::retain(value); }
  static void check(const TypeName &, const String &) {}
};

template <>
struct Marshal<Object> {
  using Abi = ObjectHandle;
  static constexpr const char *kName = "host::Object";
  static bool fits(const TypeName &type) { return !isValueType(type); }
  static bool fitsResult(const std::optional<TypeName> &type) { return type && fits(*type); }
  static Abi toAbi(const Object &value) { return value.handle(); }
  static Object fromResult(Abi value) { return Object::adopt(value); }
  static Object fromArgument(Abi value) { return Object::retain(value); }
  static void check(const TypeName &type, const Object &value) {
    if (!value.isNil() && !value.isA(type))
      throw std::logic_error("an object of class " + value.className() + " cannot stand for " + type.text());
  }
};

// Throws std::logic_error unless the C++ types A... (and R) fit the declaration's parameters (and
// result), one by one.
template <class R, class... A>
void checkSignature(const std::string &text, const Declaration &declaration, const A &...arguments) {
  if (declaration.parameters.size() != sizeof...(A)) {
    throw std::logic_error(text + ": declared with " + std::to_string(declaration.parameters.size()) +
                           " parameters, called with " + std::to_string(sizeof...(A)));
  }
  std::size_t index = 0;
  [[maybe_unused]] auto checkOne = [&](const auto &argument) {
    using Argument = std::decay_t<decltype(argument)>;
    const TypeName &type = declaration.parameters[index++].type;
    if (!Marshal<Argument>::fits(type)) {
      throw std::logic_error(text + ": parameter " + std::to_string(index) + " is declared " + type.text() +
                             ", given as " + Marshal<Argument>::kName);
    }
    Marshal<Argument>::check(type, argument);
  };
  (checkOne(arguments), ...);
  if (!Marshal<R>::fitsResult(declaration.result)) {
    throw std::logic_error(text + ": result is declared " +
                           (declaration.result ? declaration.result->text() : std::string("nothing")) + ", taken as " +
                           Marshal<R>::kName);
  }
}

}  // namespace host::detail

#endif

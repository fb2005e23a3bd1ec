// A class a plug-in registered: what the host read from its records, and the ways programs use it.
#ifndef HOST_CLASS_INFO_H
#define HOST_CLASS_INFO_H

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/class_records.h"
#include "host/members.h"
#include "host/object.h"

namespace host {

class ClassInfo {
 public:
  // Reads the plug-in's records and writes into them what the host owes: forSystemUse and each
  // event's identifier word. Members whose declaration cannot be read are left out and recorded
  // as ledger faults.
  static std::unique_ptr<ClassInfo> registerDefinition(records::ClassDefinition &definition);

  const std::string &name() const { return name_; }
  const std::optional<std::string> &superName() const { return superName_; }
  // As the record held them at registration.
  std::uint32_t version() const { return version_; }
  std::uint64_t dataSize() const { return dataSize_; }
  std::uint32_t flags() const { return flags_; }
  // The plug-in's record itself, for what it holds now.
  const records::ClassDefinition &definition() const { return *definition_; }

  const std::vector<MethodInfo> &methods() const { return methods_; }
  const std::vector<MethodInfo> &sharedMethods() const { return sharedMethods_; }
  const std::vector<PropertyInfo> &properties() const { return properties_; }
  const std::vector<PropertyInfo> &sharedProperties() const { return sharedProperties_; }
  const std::vector<ConstantInfo> &constants() const { return constants_; }
  const std::vector<EventInfo> &events() const { return events_; }

  // Lookups by declaration (signature) or name; std::logic_error when there is none.
  const MethodInfo &method(std::string_view declaration) const;
  const MethodInfo &sharedMethod(std::string_view declaration) const;
  const PropertyInfo &property(std::string_view name) const;
  std::size_t eventIndex(std::string_view name) const;
  // A constant's value read as an integer (decimal or &h hexadecimal), if it is one.
  std::optional<std::int64_t> integerConstant(std::string_view name) const;

  // A new instance: plug-in data zeroed, the class's own constructor (if any) run; no
  // Constructor method is called.
  Object newInstance() const;
  // A new instance with the Constructor method of that declaration called on it.
  template <class... A>
  Object construct(std::string_view declaration, const A &...arguments) const;
  // Calls a shared method, typed as Object::call.
  template <class R = void, class... A>
  R callShared(std::string_view declaration, const A &...arguments) const;

  void *constructorFunction() const { return constructor_; }
  void *destructorFunction() const { return destructor_; }

 private:
  ClassInfo() = default;

  std::string name_;
  std::optional<std::string> superName_;
  std::uint32_t version_ = 0;
  std::uint64_t dataSize_ = 0;
  std::uint32_t flags_ = 0;
  records::ClassDefinition *definition_ = nullptr;
  void *constructor_ = nullptr;
  void *destructor_ = nullptr;
  std::vector<MethodInfo> methods_;
  std::vector<MethodInfo> sharedMethods_;
  std::vector<PropertyInfo> properties_;
  std::vector<PropertyInfo> sharedProperties_;
  std::vector<ConstantInfo> constants_;
  std::vector<EventInfo> events_;
  // The records the identifier words point to for control version 9; they live with the class.
  std::vector<std::unique_ptr<records::EventIdentifierRecord>> identifierRecords_;
};

template <class... A>
Object ClassInfo::construct(std::string_view declaration, const A &...arguments) const {
  Object instance = newInstance();
  instance.call<void>(declaration, arguments...);
  return instance;
}

template <class R, class... A>
R ClassInfo::callShared(std::string_view declaration, const A &...arguments) const {
  const MethodInfo &shared = sharedMethod(declaration);
  detail::checkSignature<R>(shared.text, shared.declaration, arguments...);
  using Function = typename detail::Marshal<R>::Abi (*)(typename detail::Marshal<A>::Abi...);
  auto function = reinterpret_cast<Function>(shared.function);
  return detail::invokeReportingRaises<R>([&] { return function(detail::Marshal<A>::toAbi(arguments)...); });
}

}  // namespace host

#endif

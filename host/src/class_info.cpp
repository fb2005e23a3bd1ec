/*
 * Turns the class record a plug-in hands over into a ClassInfo and answers look-ups on it.
 * Registration copies the names, declarations and constants, keeps the function pointers and the
 * record's address, and writes the event identifiers and the instance data offset back into the
 * record. A member that cannot be read is left out with a fault in the ledger, so the class is
 * still registered. Look-ups by declaration or name throw std::logic_error when nothing matches.
 */
#include "host/class_info.h"

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

#include "instance_value.h"
#include "ledger_state.h"
#include "runtime_state.h"

namespace host {
namespace {

// Null becomes empty text, because building a std::string from a null pointer is undefined.
std::string textOf(const char *text) { return text == nullptr ? std::string() : std::string(text); }

// The entry is compared as a number and not called. On a match, readStandardProperty reads the
// field at `param` in the instance data.
bool isStandardAccessor(const void *entry) {
  return reinterpret_cast<std::uintptr_t>(entry) == records::kStandardAccessor;
}

// A declaration the host cannot read leaves its member out; the plug-in learns nothing, the
// test learns it from the ledger.
std::optional<Declaration> readDeclaration(const std::string &className, const char *text) {
  // A null declaration is thrown here so that it takes the same path as a syntax error: one fault,
  // no member. Other exceptions pass through.
  try {
    if (text == nullptr) throw std::invalid_argument("a member has no declaration");
    return Declaration::parse(text);
  } catch (const std::invalid_argument &error) {
    detail::recordFault("PluginRegisterClass: " + className + ": " + error.what());
    return std::nullopt;
  }
}

// A null table counts as empty whatever `count` says. Skipped records close up the result: if the
// second of three is unreadable, the third lands at index 1.
std::vector<MethodInfo> readMethods(const std::string &className, const records::MethodDefinition *methods,
                                    std::uint64_t count) {
  std::vector<MethodInfo> read;
  for (std::uint64_t i = 0; methods != nullptr && i < count; ++i) {
    const records::MethodDefinition &record = methods[i];
    if (auto declaration = readDeclaration(className, record.declaration))
      read.push_back(MethodInfo{record.declaration, *declaration, record.function, record.mFlags});
  }
  return read;
}

// A null type reads as empty text, which TypeName::parse refuses, so the property is dropped. A
// null name does not drop it; the property is kept with an empty name.
std::vector<PropertyInfo> readProperties(const std::string &className, const records::Property *properties,
                                         std::uint64_t count) {
  std::vector<PropertyInfo> read;
  for (std::uint64_t i = 0; properties != nullptr && i < count; ++i) {
    const records::Property &record = properties[i];
    try {
      TypeName type = TypeName::parse(textOf(record.type));
      read.push_back(
          PropertyInfo{textOf(record.name), type, record.mFlags, record.getter, record.setter, record.param});
    } catch (const std::invalid_argument &error) {
      detail::recordFault("PluginRegisterClass: " + className + ": property " + textOf(record.name) + ": " +
                          error.what());
    }
  }
  return read;
}

// Splits at the first " = ", three characters long: "kMax = 10" gives the name "kMax" and the
// value "10". Without that separator the whole text is the name and the value is empty; no fault
// is recorded.
std::vector<ConstantInfo> readConstants(const records::Constant *constants, std::uint64_t count) {
  std::vector<ConstantInfo> read;
  for (std::uint64_t i = 0; constants != nullptr && i < count; ++i) {
    std::string text = textOf(constants[i].declaration);
    std::size_t equals = text.find(" = ");
    std::string name = text.substr(0, equals);
    std::string value = equals == std::string::npos ? std::string() : text.substr(equals + 3);
    read.push_back(ConstantInfo{text, name, value});
  }
  return read;
}

// The first match wins, so a later duplicate is not reached. The result refers into `members`
// itself, which eventIndex relies on.
template <class Member, class Matches>
const Member &findMember(const std::vector<Member> &members, Matches matches, const std::string &className,
                         const char *kind, std::string_view wanted) {
  for (const Member &member : members) {
    if (matches(member)) return member;
  }
  throw std::logic_error("class " + className + " has no " + kind + " " + std::string(wanted));
}

}  // namespace

bool PropertyInfo::readsThroughStandardAccessor() const { return isStandardAccessor(getter); }
bool PropertyInfo::writesThroughStandardAccessor() const { return isStandardAccessor(setter); }

std::unique_ptr<ClassInfo> ClassInfo::registerDefinition(records::ClassDefinition &definition) {
  std::unique_ptr<ClassInfo> info(new ClassInfo);
  // Set before the members are read, since their faults quote the class name.
  info->name_ = textOf(definition.name);
  if (definition.superName != nullptr) info->superName_ = definition.superName;
  info->version_ = definition.version;
  info->dataSize_ = definition.dataSize;
  info->flags_ = definition.mFlags;
  info->definition_ = &definition;
  info->constructor_ = definition.constructor;
  info->destructor_ = definition.destructor;
  info->methods_ = readMethods(info->name_, definition.methods, definition.methodCount);
  info->sharedMethods_ = readMethods(info->name_, definition.sharedMethods, definition.sharedMethodCount);
  info->properties_ = readProperties(info->name_, definition.properties, definition.propertyCount);
  info->sharedProperties_ = readProperties(info->name_, definition.sharedProperties, definition.sharedPropertyCount);
  info->constants_ = readConstants(definition.constants, definition.constantCount);

  // An event's place in events_ is its handler slot, so skipped records shift it: if record 0 is
  // unreadable, record 1 gets slot 0. The identifier field of a skipped record is left untouched.
  for (std::uint64_t i = 0; definition.events != nullptr && i < definition.eventCount; ++i) {
    records::Event &record = definition.events[i];
    std::optional<Declaration> declaration = readDeclaration(info->name_, record.declaration);
    if (!declaration) continue;
    // Only events that were kept count towards the limit. The first readable one beyond it records
    // a single fault and ends the loop.
    if (info->events_.size() == detail::kMaxEventsPerClass) {
      detail::recordFault("PluginRegisterClass: " + info->name_ + " declares more events than the host serves");
      break;
    }
    std::uint64_t identifier = detail::newEventIdentifier();
    info->events_.push_back(EventInfo{record.declaration, *declaration, identifier});
    // Plug-ins made for control version 9 find the identifier one record further.
    if (definition.version == 9) {
      // Each record is allocated on its own, so its address, which the plug-in is given, stays the
      // same when the vector grows. It is valid as long as this ClassInfo lives.
      auto &indirect = info->identifierRecords_.emplace_back(std::make_unique<records::EventIdentifierRecord>(
          records::EventIdentifierRecord{record.declaration, identifier}));
      record.identifier = reinterpret_cast<std::uintptr_t>(indirect.get());
    } else {
      record.identifier = identifier;
    }
  }
  definition.forSystemUse = detail::kInstanceDataOffset;
  return info;
}

// The wanted text is parsed too, so letter case, blanks and parameter names do not matter: "Add(a
// as Integer)" finds "add( x as integer )". Text that does not parse throws std::invalid_argument.
const MethodInfo &ClassInfo::method(std::string_view declaration) const {
  Declaration wanted = Declaration::parse(declaration);
  return findMember(
      methods_, [&](const MethodInfo &m) { return m.declaration.sameSignature(wanted); }, name_, "method", declaration);
}

const MethodInfo &ClassInfo::sharedMethod(std::string_view declaration) const {
  Declaration wanted = Declaration::parse(declaration);
  return findMember(
      sharedMethods_, [&](const MethodInfo &m) { return m.declaration.sameSignature(wanted); }, name_, "shared method",
      declaration);
}

const PropertyInfo &ClassInfo::property(std::string_view name) const {
  return findMember(
      properties_, [&](const PropertyInfo &p) { return equalsIgnoringCase(p.name, name); }, name_, "property", name);
}

std::size_t ClassInfo::eventIndex(std::string_view name) const {
  const EventInfo &event = findMember(
      events_, [&](const EventInfo &e) { return equalsIgnoringCase(e.declaration.name, name); }, name_, "event", name);
  // Works because findMember returns a reference to the element inside events_, not to a copy.
  return static_cast<std::size_t>(&event - events_.data());
}

// Reads "10" as 10 and "&hFF" as 255. Empty text, trailing characters or a number beyond long long
// give nothing, while an unknown constant name throws.
std::optional<std::int64_t> ClassInfo::integerConstant(std::string_view name) const {
  const ConstantInfo &constant = findMember(
      constants_, [&](const ConstantInfo &c) { return equalsIgnoringCase(c.name, name); }, name_, "constant", name);
  const std::string &value = constant.value;
  // "&h" with no digits after it is not taken as hexadecimal; it then fails as a decimal number
  // and gives nothing.
  bool hexadecimal = value.size() > 2 && (value[0] == '&') && (value[1] == 'h' || value[1] == 'H');
  const char *digits = value.c_str() + (hexadecimal ? 2 : 0);
  char *end = nullptr;
  // strtoll sets errno on overflow but does not clear it on success, so an old error would make a
  // good number look too large.
  errno = 0;
  long long number = std::strtoll(digits, &end, hexadecimal ? 16 : 10);
  if (end == digits || *end != '\0' || errno != 0) return std::nullopt;
  return number;
}

Object ClassInfo::newInstance() const { return Object::adopt(detail::newPluginInstance(*this)); }

}  // namespace host

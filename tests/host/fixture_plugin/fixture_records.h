// The class-definition records as a plug-in lays them out, declared here on their own so that the
// host's reading of them is checked against an independent copy.
#ifndef HOST_FIXTURE_RECORDS_H
#define HOST_FIXTURE_RECORDS_H

#include <cstddef>
#include <cstdint>

namespace fixture {

struct Attribute {
  const char *name;
  const void *value;
};

// Each field is one 8-byte word on a 64-bit target, so the record has no padding and a field's
// offset is its position times eight: flags is the fourth field and lies at 24.
struct Method {
  void *function;
  void *setterFunction;
  const char *declaration;
  std::uint64_t flags;  // 32-bit flag word, then 4 zero bytes
  std::uint64_t attributeCount;
  Attribute *attributes;
};

struct Property {
  const char *group;
  const char *name;
  const char *type;
  std::uint64_t flags;
  void *getter;
  void *setter;
  std::uint64_t param;
  void *editor;
  std::uint64_t enumCount;
  void *enumEntries;
  std::uint64_t attributeCount;
  Attribute *attributes;
};

struct Constant {
  const char *declaration;
  // These two words hold the place between the declaration and attributeCount, which therefore
  // lies at 24. Together the record takes 8 + 16 + 8 + 8 = 40 bytes.
  std::uint64_t unused[2];
  std::uint64_t attributeCount;
  Attribute *attributes;
};

struct Event {
  const char *declaration;
  // After registration this word identifies the event: directly under control version 13, and
  // under version 9 as the address of a record that holds the identifier.
  std::uint64_t hostWord;
  std::uint64_t attributeCount;
  Attribute *attributes;
};

struct ClassDefinition {
  std::uint64_t version;  // 32-bit version, then 4 zero bytes
  const char *name;
  const char *superName;
  std::uint64_t dataSize;
  // After registration this holds the distance in bytes from an instance's handle to the plug-in's
  // own data in it.
  std::uint64_t forSystemUse;
  void *constructor;
  void *destructor;
  Property *properties;
  std::uint64_t propertyCount;
  Method *methods;
  std::uint64_t methodCount;
  Event *events;
  std::uint64_t eventCount;
  void *eventInstances;
  std::uint64_t eventInstanceCount;
  void *interfaces;
  Attribute *attributes;
  std::uint64_t attributeCount;
  Constant *constants;
  std::uint64_t constantCount;
  std::uint64_t flags;
  Property *sharedProperties;
  std::uint64_t sharedPropertyCount;
  Method *sharedMethods;
  std::uint64_t sharedMethodCount;
  void *delegates;
  std::uint64_t delegateCount;
  void *enums;
  std::uint64_t enumCount;
  std::uint64_t lastWord;
};

// A field added, dropped or resized stops the build here instead of shifting what the host reads.
// The class record, for example, is 30 words of 8 bytes, which gives 240, and methods is the tenth
// word, at 9 * 8 = 72.
static_assert(sizeof(Method) == 48 && offsetof(Method, declaration) == 16 && offsetof(Method, flags) == 24);
static_assert(sizeof(Property) == 96 && offsetof(Property, getter) == 32 && offsetof(Property, param) == 48);
static_assert(sizeof(Constant) == 40);
static_assert(sizeof(Event) == 32 && offsetof(Event, hostWord) == 8);
static_assert(sizeof(ClassDefinition) == 240);
static_assert(offsetof(ClassDefinition, forSystemUse) == 32 && offsetof(ClassDefinition, methods) == 72);
static_assert(offsetof(ClassDefinition, events) == 88 && offsetof(ClassDefinition, constants) == 144);
static_assert(offsetof(ClassDefinition, flags) == 160 && offsetof(ClassDefinition, sharedMethods) == 184);

}  // namespace fixture

#endif

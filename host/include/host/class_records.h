// Our mirrors of the class-definition records a plug-in hands to PluginRegisterClass. The host
// reads them at these exact offsets, so every field is checked below.
#ifndef HOST_CLASS_RECORDS_H
#define HOST_CLASS_RECORDS_H

#include <cstddef>
#include <cstdint>

namespace host::records {

// Stored in a property's getter or setter: the host itself reads or writes the value at `param`
// within the plug-in data.
inline constexpr std::uintptr_t kStandardAccessor = ~std::uintptr_t{0};

// A name with an untyped value. The records below refer to attributes by a pointer plus a count;
// in ClassDefinition the pointer comes first, in the others the count does, so the two are easy to
// swap by habit.
struct Attribute {
  const char *name;
  const void *value;
};

// The function pointers are untyped; the declaration text supplies the signature, which
// Object::call checks against the C++ types before it casts the address and calls it.
struct MethodDefinition {
  void *function;
  void *setterFunction;
  const char *declaration;
  std::uint32_t mFlags;
  // Spells out the alignment gap: mFlags ends at byte 28, but the 64-bit count after it starts at
  // 32.
  std::uint32_t flagsPadding;
  std::uint64_t attributeCount;
  Attribute *attributes;
};

// Name and type are separate strings here, whereas methods, events and constants carry a single
// declaration text.
struct Property {
  const char *group;
  const char *name;
  const char *type;
  std::uint32_t mFlags;
  std::uint32_t flagsPadding;
  // Either kStandardAccessor, a function address or null. Test for the marker before treating the
  // word as callable, since it is an all-ones value and not an address.
  void *getter;
  void *setter;
  // Counted from the start of the plug-in data, not of the instance: with forSystemUse at 48 and
  // param at 8, the value lies at offset 56.
  std::uint64_t param;
  void *editor;
  std::uint64_t enumCount;
  void *enumEntries;
  std::uint64_t attributeCount;
  Attribute *attributes;
};

// The declaration holds name and value together, as in "kName = value".
struct Constant {
  const char *declaration;
  // These two words must stay even though nothing here names a use for them: without them
  // attributeCount would move from offset 24 to 8.
  std::uint64_t reserved1;
  std::uint64_t reserved2;
  std::uint64_t attributeCount;
  Attribute *attributes;
};

struct Event {
  const char *declaration;
  // Registration stores into this word, so the plug-in's event records must be in writable memory.
  // It is an integer wide enough to carry an address as well.
  std::uint64_t identifier;  // written by the host at registration
  std::uint64_t attributeCount;
  Attribute *attributes;
};

// What the event's identifier word holds for control version 9: the address of a record like
// this, whose second word is the identifier.
struct EventIdentifierRecord {
  const char *declaration;
  std::uint64_t identifier;
};

// The root record, from which the member arrays are reached by pointer and count. The host keeps
// record addresses after registration, so these must outlive the call; the loader leaves the
// library loaded for that reason.
struct ClassDefinition {
  std::uint32_t version;
  std::uint32_t versionPadding;
  const char *name;
  const char *superName;
  std::uint64_t dataSize;
  std::uint64_t forSystemUse;  // written by the host at registration: offset of the plug-in data
  void *constructor;
  void *destructor;
  Property *properties;
  std::uint64_t propertyCount;
  MethodDefinition *methods;
  std::uint64_t methodCount;
  Event *events;
  std::uint64_t eventCount;
  void *eventInstances;
  std::uint64_t eventInstanceCount;
  // Unlike the member arrays, this pointer has no count word beside it.
  void *interfaces;
  Attribute *attributes;
  std::uint64_t attributeCount;
  Constant *constants;
  std::uint64_t constantCount;
  std::uint32_t mFlags;
  std::uint32_t flagsPadding;
  // Shared members use the same record types as instance members, so their arrays are walked with
  // the same strides.
  Property *sharedProperties;
  std::uint64_t sharedPropertyCount;
  MethodDefinition *sharedMethods;
  std::uint64_t sharedMethodCount;
  // Untyped because no entry layout is declared here; without one, the count alone is not enough
  // to step through the entries. The same holds for enums.
  void *delegates;
  std::uint64_t delegateCount;
  void *enums;
  std::uint64_t enumCount;
  std::uint64_t lastWord;
};

// Two pointers filling 16 bytes means 8-byte pointers, so a 32-bit build stops here.
static_assert(sizeof(Attribute) == 16 && offsetof(Attribute, value) == 8);

// The size matters as much as the offsets, because it is the array stride: methods[1] starts 48
// bytes after methods[0].
static_assert(sizeof(MethodDefinition) == 48);
static_assert(offsetof(MethodDefinition, setterFunction) == 8);
static_assert(offsetof(MethodDefinition, declaration) == 16);
static_assert(offsetof(MethodDefinition, mFlags) == 24);
static_assert(offsetof(MethodDefinition, attributeCount) == 32);
static_assert(offsetof(MethodDefinition, attributes) == 40);

static_assert(sizeof(Property) == 96);
static_assert(offsetof(Property, name) == 8);
static_assert(offsetof(Property, type) == 16);
static_assert(offsetof(Property, mFlags) == 24);
static_assert(offsetof(Property, getter) == 32);
static_assert(offsetof(Property, setter) == 40);
static_assert(offsetof(Property, param) == 48);
static_assert(offsetof(Property, editor) == 56);
static_assert(offsetof(Property, enumCount) == 64);
static_assert(offsetof(Property, enumEntries) == 72);
static_assert(offsetof(Property, attributeCount) == 80);
static_assert(offsetof(Property, attributes) == 88);

static_assert(sizeof(Constant) == 40);
static_assert(offsetof(Constant, attributeCount) == 24);
static_assert(offsetof(Constant, attributes) == 32);

static_assert(sizeof(Event) == 32);
static_assert(offsetof(Event, identifier) == 8);
static_assert(offsetof(Event, attributeCount) == 16);
static_assert(offsetof(Event, attributes) == 24);

static_assert(sizeof(EventIdentifierRecord) == 16 && offsetof(EventIdentifierRecord, identifier) == 8);

// Thirty 8-byte words, counting each 32-bit field with its padding as one. Swapping two fields of
// equal size would keep this total, which is why the offsets are asserted too.
static_assert(sizeof(ClassDefinition) == 240);
static_assert(offsetof(ClassDefinition, name) == 8);
static_assert(offsetof(ClassDefinition, superName) == 16);
static_assert(offsetof(ClassDefinition, dataSize) == 24);
static_assert(offsetof(ClassDefinition, forSystemUse) == 32);
static_assert(offsetof(ClassDefinition, constructor) == 40);
static_assert(offsetof(ClassDefinition, destructor) == 48);
static_assert(offsetof(ClassDefinition, properties) == 56);
static_assert(offsetof(ClassDefinition, propertyCount) == 64);
static_assert(offsetof(ClassDefinition, methods) == 72);
static_assert(offsetof(ClassDefinition, methodCount) == 80);
static_assert(offsetof(ClassDefinition, events) == 88);
static_assert(offsetof(ClassDefinition, eventCount) == 96);
static_assert(offsetof(ClassDefinition, eventInstances) == 104);
static_assert(offsetof(ClassDefinition, eventInstanceCount) == 112);
static_assert(offsetof(ClassDefinition, interfaces) == 120);
static_assert(offsetof(ClassDefinition, attributes) == 128);
static_assert(offsetof(ClassDefinition, attributeCount) == 136);
static_assert(offsetof(ClassDefinition, constants) == 144);
static_assert(offsetof(ClassDefinition, constantCount) == 152);
static_assert(offsetof(ClassDefinition, mFlags) == 160);
static_assert(offsetof(ClassDefinition, sharedProperties) == 168);
static_assert(offsetof(ClassDefinition, sharedPropertyCount) == 176);
static_assert(offsetof(ClassDefinition, sharedMethods) == 184);
static_assert(offsetof(ClassDefinition, sharedMethodCount) == 192);
static_assert(offsetof(ClassDefinition, delegates) == 200);
static_assert(offsetof(ClassDefinition, delegateCount) == 208);
static_assert(offsetof(ClassDefinition, enums) == 216);
static_assert(offsetof(ClassDefinition, enumCount) == 224);
static_assert(offsetof(ClassDefinition, lastWord) == 232);

}  // namespace host::records

#endif

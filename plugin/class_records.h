// The class-definition records as the host's plug-in SDK lays them out. The host reads them at fixed
// byte offsets, so every offset and size is pinned below.
#ifndef FSEVENTS_PLUGIN_CLASS_RECORDS_H
#define FSEVENTS_PLUGIN_CLASS_RECORDS_H

#include <cstddef>
#include <cstdint>

// The control version the static class definition is written for.
constexpr uint32_t kCurrentREALControlVersion = 15;

// Stored in a property's getter or setter: the host reads or writes the value itself at `param`.
#define REALstandardGetter ((void *)-1)
// The same value as the getter marker, so one comparison recognises both.
#define REALstandardSetter ((void *)-1)

// Two C strings. Lists of these have no end marker; their length is in the attributeCount beside
// the pointer.
struct REALattribute {
  const char *name;
  const char *value;
};

// Describes one method, instance or shared. The count stands before the attribute pointer here and
// in the other member records, whereas the class record puts pointers first; positional
// initializers must follow each order.
struct REALmethodDefinition {
  void *function;
  void *setterFunction;
  const char *declaration;
  uint32_t mFlags;
  // Names the four bytes at 28 to 31 that alignment would insert anyway, so that attributeCount
  // starts at 32.
  uint32_t flagsPadding;
  uint64_t attributeCount;
  REALattribute *attributes;
};

struct REALproperty {
  const char *group;
  const char *name;
  const char *type;
  uint32_t mFlags;
  uint32_t flagsPadding;
  void *getter;
  void *setter;
  // With a standard accessor this is the value's byte offset in the instance data;
  // class_validation.cpp compares it with the class's dataSize.
  int64_t param;
  void *editor;
  uint64_t enumCount;
  void *enumEntries;
  uint64_t attributeCount;
  REALattribute *attributes;
};

// The two reserved pointers fill bytes 8 to 23 and keep attributeCount at 24.
struct REALconstant {
  const char *declaration;
  void *reserved1;
  void *reserved2;
  uint64_t attributeCount;
  REALattribute *attributes;
};

// Since the host writes into this record, an event list must not be placed in read-only memory.
struct REALevent {
  const char *declaration;
  // Written by the host at registration; identifies the event when asking for its handler.
  uintptr_t forSystemUse;
  uint64_t attributeCount;
  REALattribute *attributes;
};

// The root record: the member lists hang off it as a pointer followed by a count. The validation
// checks expect a null pointer with a zero count, or a non-null pointer with a non-zero count.
struct REALclassDefinition {
  uint32_t version;
  // Fills bytes 4 to 7, since the name pointer has to start at 8.
  uint32_t versionPadding;
  const char *name;
  const char *superName;
  // Size in bytes of the instance data; standard property offsets are checked against it.
  uint64_t dataSize;
  // Has to be zero when the definition is validated; any other value is logged as an error.
  uint64_t forSystemUse;
  void *constructor;
  void *destructor;
  REALproperty *properties;
  uint64_t propertyCount;
  REALmethodDefinition *methods;
  uint64_t methodCount;
  REALevent *events;
  uint64_t eventCount;
  void *eventInstances;
  uint64_t eventInstanceCount;
  // The one list pointer here without a count beside it.
  void *interfaces;
  REALattribute *attributes;
  uint64_t attributeCount;
  REALconstant *constants;
  uint64_t constantCount;
  uint32_t mFlags;
  // Fills bytes 164 to 167, so that sharedProperties starts at 168.
  uint32_t flagsPadding;
  REALproperty *sharedProperties;
  uint64_t sharedPropertyCount;
  REALmethodDefinition *sharedMethods;
  uint64_t sharedMethodCount;
  void *delegates;
  uint64_t delegateCount;
  void *enums;
  uint64_t enumCount;
  uint64_t reserved;
};

// Two 8-byte pointers give 16, so a build with 4-byte pointers stops here instead of producing
// records with another layout.
static_assert(sizeof(REALattribute) == 16 && offsetof(REALattribute, value) == 8);

static_assert(sizeof(REALmethodDefinition) == 48);
static_assert(offsetof(REALmethodDefinition, setterFunction) == 8);
static_assert(offsetof(REALmethodDefinition, declaration) == 16);
static_assert(offsetof(REALmethodDefinition, mFlags) == 24);
static_assert(offsetof(REALmethodDefinition, attributeCount) == 32);
static_assert(offsetof(REALmethodDefinition, attributes) == 40);

// The last field starts at 88 and takes 8 bytes, giving 96. The size matters as much as the
// offsets, because it is the step from one record to the next in a list.
static_assert(sizeof(REALproperty) == 96);
static_assert(offsetof(REALproperty, name) == 8);
static_assert(offsetof(REALproperty, type) == 16);
static_assert(offsetof(REALproperty, mFlags) == 24);
static_assert(offsetof(REALproperty, getter) == 32);
static_assert(offsetof(REALproperty, setter) == 40);
static_assert(offsetof(REALproperty, param) == 48);
static_assert(offsetof(REALproperty, editor) == 56);
static_assert(offsetof(REALproperty, enumCount) == 64);
static_assert(offsetof(REALproperty, enumEntries) == 72);
static_assert(offsetof(REALproperty, attributeCount) == 80);
static_assert(offsetof(REALproperty, attributes) == 88);

static_assert(sizeof(REALconstant) == 40);
static_assert(offsetof(REALconstant, attributeCount) == 24);
static_assert(offsetof(REALconstant, attributes) == 32);

static_assert(sizeof(REALevent) == 32);
static_assert(offsetof(REALevent, forSystemUse) == 8);
static_assert(offsetof(REALevent, attributeCount) == 16);
static_assert(offsetof(REALevent, attributes) == 24);

// The reserved field at 232 plus its 8 bytes gives 240. Inserting, removing or resizing a field
// makes this or an offset check below fail at compile time.
static_assert(sizeof(REALclassDefinition) == 240);
static_assert(offsetof(REALclassDefinition, name) == 8);
static_assert(offsetof(REALclassDefinition, superName) == 16);
static_assert(offsetof(REALclassDefinition, dataSize) == 24);
static_assert(offsetof(REALclassDefinition, forSystemUse) == 32);
static_assert(offsetof(REALclassDefinition, constructor) == 40);
static_assert(offsetof(REALclassDefinition, destructor) == 48);
static_assert(offsetof(REALclassDefinition, properties) == 56);
static_assert(offsetof(REALclassDefinition, propertyCount) == 64);
static_assert(offsetof(REALclassDefinition, methods) == 72);
static_assert(offsetof(REALclassDefinition, methodCount) == 80);
static_assert(offsetof(REALclassDefinition, events) == 88);
static_assert(offsetof(REALclassDefinition, eventCount) == 96);
static_assert(offsetof(REALclassDefinition, eventInstances) == 104);
static_assert(offsetof(REALclassDefinition, eventInstanceCount) == 112);
static_assert(offsetof(REALclassDefinition, interfaces) == 120);
static_assert(offsetof(REALclassDefinition, attributes) == 128);
static_assert(offsetof(REALclassDefinition, attributeCount) == 136);
static_assert(offsetof(REALclassDefinition, constants) == 144);
static_assert(offsetof(REALclassDefinition, constantCount) == 152);
static_assert(offsetof(REALclassDefinition, mFlags) == 160);
static_assert(offsetof(REALclassDefinition, sharedProperties) == 168);
static_assert(offsetof(REALclassDefinition, sharedPropertyCount) == 176);
static_assert(offsetof(REALclassDefinition, sharedMethods) == 184);
static_assert(offsetof(REALclassDefinition, sharedMethodCount) == 192);
static_assert(offsetof(REALclassDefinition, delegates) == 200);
static_assert(offsetof(REALclassDefinition, delegateCount) == 208);
static_assert(offsetof(REALclassDefinition, enums) == 216);
static_assert(offsetof(REALclassDefinition, enumCount) == 224);
static_assert(offsetof(REALclassDefinition, reserved) == 232);

#endif

// A small plug-in for the host's own tests: two classes that use the registration records, the
// instance data, a constructor, methods, shared methods, standard-accessor properties, events,
// string services and a raised exception, the way a real plug-in does.
#include <cstdint>
#include <cstring>
#include <string>

#include "plugin/class_records.h"

namespace {

using Resolver = void *(*)(const char *);
struct Handle;  // any host handle: only its address passes

// Set by REALPluginMain and used by each service lookup, so no service can be called before it.
Resolver gResolver = nullptr;
// Counts objects of HostFixture only, raised and lowered by its class constructor and destructor;
// LegacyFixture has neither.
std::int64_t gLiveInstances = 0;

// The cast checks nothing: F must match the real signature of the named service. The name is
// looked up again at each call.
template <class F>
F service(const char *name) {
  return reinterpret_cast<F>(gResolver(name));
}

constexpr std::uint32_t kUTF8 = 0x08000100;

// The host reaches these fields by byte offset, so their order and sizes are part of the
// registration: 0, 8 and 16, with seven bytes of padding after `armed`.
struct FixtureData {
  std::int64_t count;   // property "Count"
  std::uint8_t armed;   // property "Armed"
  std::int64_t origin;  // property "Origin", set by the class constructor
};
// Keeps the struct in step with the 8 and 16 written in gProperties; moving a field without
// changing the table stops the build.
static_assert(offsetof(FixtureData, armed) == 8 && offsetof(FixtureData, origin) == 16);

extern REALclassDefinition HostFixtureClass;
extern REALclassDefinition LegacyFixtureClass;

// The data lies inside the object, at the offset held in the class record's forSystemUse. It can
// be used only once the class is registered, and only with a HostFixture object, since
// LegacyFixture declares no data.
FixtureData &dataOf(Handle *self) {
  return *reinterpret_cast<FixtureData *>(reinterpret_cast<char *>(self) + HostFixtureClass.forSystemUse);
}

// The length is passed explicitly, so a zero byte inside the text does not end it. The reference
// returned belongs to the caller: fire unlocks it, label hands it on as its result.
Handle *buildString(const std::string &text) {
  return service<Handle *(*)(const char *, std::int32_t, std::uint32_t)>("REALBuildStringWithEncoding")(
      text.data(), static_cast<std::int32_t>(text.size()), kUTF8);
}

void unlockString(Handle *string) { service<void (*)(Handle *)>("REALUnlockString")(string); }

// A null handle is read as an empty text. The size comes from LenB, which counts bytes, so
// multi-byte characters and embedded zero bytes are kept.
std::string textOf(Handle *string) {
  if (string == nullptr) return {};
  auto loadGlobal = service<void *(*)(const char *, const char *)>("REALLoadGlobalMethod");
  auto lenB = reinterpret_cast<std::int64_t (*)(Handle *)>(loadGlobal(nullptr, "LenB( s as string ) as integer"));
  const char *bytes = service<const char *(*)(Handle *)>("StringGetCString")(string);
  return std::string(bytes, static_cast<std::size_t>(lenB(string)));
}

// The handler of the class's one event, found through the identifier the host wrote.
void *handlerOf(Handle *self, const REALclassDefinition &definition) {
  std::uint64_t identifier = definition.events[0].forSystemUse;
  // In a version 9 record the field holds an address, and the identifier is the second 64-bit word
  // there; in the version 13 record the field is the identifier itself.
  if (definition.version == 9) identifier = reinterpret_cast<const std::uint64_t *>(identifier)[1];
  return service<void *(*)(Handle *, std::uint64_t)>("GetEventInstance")(self, identifier);
}

// Separate from the declared "Constructor(start as integer)" below: this one runs for the object
// itself and takes no arguments, so Origin does not depend on a program's constructor call.
void classConstructor(Handle *self) {
  ++gLiveInstances;
  dataOf(self).origin = 0xC0FFEE;
}

void classDestructor(Handle *) { --gLiveInstances; }

void construct(Handle *self, std::int64_t start) { dataOf(self).count = start; }

// Returns the new total: a count of 1 with 4 added gives 5.
std::int64_t add(Handle *self, std::int64_t amount) { return dataOf(self).count += amount; }

void arm(Handle *self, std::uint8_t on) { dataOf(self).armed = on; }

Handle *label(Handle *self, Handle *prefix) { return buildString(textOf(prefix) + std::to_string(dataOf(self).count)); }

void fire(Handle *self, std::int64_t times) {
  auto handler = reinterpret_cast<void (*)(Handle *, std::int64_t, Handle *)>(handlerOf(self, HostFixtureClass));
  // No handler means the program did not implement the event. A count of zero or less also fires
  // nothing, because the loop does not start.
  if (handler == nullptr) return;
  for (std::int64_t i = 0; i < times; ++i) {
    Handle *text = buildString("tick " + std::to_string(i));
    handler(self, i, text);
    // Given up only after the handler returns, since the handler reads the text during the call.
    unlockString(text);
  }
}

// Raises, then goes on and returns normally, as plug-ins do.
void fail(Handle *self, Handle *message) {
  Handle *exception = service<Handle *(*)(const char *)>("PluginNewInstance")("NilObjectException");
  service<std::uint8_t (*)(Handle *, const char *, Handle *)>("REALSetPropValueString")(exception, "Message", message);
  service<std::uint8_t (*)(Handle *, const char *, std::int64_t)>("REALSetPropValueInteger")(exception, "ErrorNumber",
                                                                                             42);
  service<void (*)(Handle *)>("RuntimeRaiseException")(exception);
  service<void (*)(Handle *)>("REALUnlockObject")(exception);
  // Raising does not leave the function, so this still runs, and the changed count lets a test see
  // that it did.
  dataOf(self).count = -1;
}

double twice(double x) { return 2 * x; }

std::int64_t liveInstances() { return gLiveInstances; }

void ping(Handle *self, std::int64_t value) {
  // The legacy record has version 9, so this lookup takes the indirect path in handlerOf.
  auto handler = reinterpret_cast<void (*)(Handle *, std::int64_t)>(handlerOf(self, LegacyFixtureClass));
  if (handler != nullptr) handler(self, value);
}

template <class F>
void *entry(F *function) {
  return reinterpret_cast<void *>(function);
}

// The declared types have to agree with the C++ signatures: integer is 64 bits, boolean one byte,
// string a handle. Each function takes the object first, ahead of the declared arguments.
REALmethodDefinition gMethods[] = {
    {entry(&construct), nullptr, "Constructor(start as integer)", 0x308, 0, 0, nullptr},
    {entry(&add), nullptr, "Add(amount as integer) as integer", 0x308, 0, 0, nullptr},
    {entry(&arm), nullptr, "Arm(on as boolean)", 0x308, 0, 0, nullptr},
    {entry(&label), nullptr, "Label(prefix as string) as string", 0x308, 0, 0, nullptr},
    {entry(&fire), nullptr, "Fire(times as integer)", 0x308, 0, 0, nullptr},
    {entry(&fail), nullptr, "Fail(message as string)", 0x308, 0, 0, nullptr},
};

// Shared methods belong to the class, so these functions receive no object.
REALmethodDefinition gSharedMethods[] = {
    {entry(&twice), nullptr, "Twice(x as double) as double", 0x308, 0, 0, nullptr},
    {entry(&liveInstances), nullptr, "LiveInstances as integer", 0x308, 0, 0, nullptr},
};

// The 8 and 16 are byte offsets into FixtureData, and Count uses 0. The standard getter reads the
// fields there, so no accessor function is needed.
REALproperty gProperties[] = {
    {nullptr, "Count", "Integer", 0x30A, 0, REALstandardGetter, nullptr, 0, nullptr, 0, nullptr, 0, nullptr},
    {nullptr, "Armed", "Boolean", 0x30A, 0, REALstandardGetter, nullptr, 8, nullptr, 0, nullptr, 0, nullptr},
    {nullptr, "Origin", "Integer", 0x30A, 0, REALstandardGetter, nullptr, 16, nullptr, 0, nullptr, 0, nullptr},
};

REALconstant gConstants[] = {
    {"kAnswer = 42", nullptr, nullptr, 0, nullptr},
    {"kMask = &h00000100", nullptr, nullptr, 0, nullptr},
};

REALevent gEvents[] = {{"Tick(index as integer, label as string)", 0, 0, nullptr}};

// The numbers after the tables are their lengths and must be changed with them: 3 properties, 6
// methods, 1 event, 2 constants and 2 shared methods. The record is not const because dataOf and
// handlerOf rely on values filled in at registration.
REALclassDefinition HostFixtureClass = {
    13, 0, "HostFixture", nullptr, sizeof(FixtureData), 0, entry(&classConstructor), entry(&classDestructor),
    gProperties, 3, gMethods, 6, gEvents, 1, nullptr, 0, nullptr, nullptr, 0, gConstants, 2, 0x308, 0,
    nullptr, 0, gSharedMethods, 2, nullptr, 0, nullptr, 0, 0};

REALmethodDefinition gLegacyMethods[] = {{entry(&ping), nullptr, "Ping(value as integer)", 0x308, 0, 0, nullptr}};
REALevent gLegacyEvents[] = {{"Ping(value as integer)", 0, 0, nullptr}};

// Has one method and one event of the same name, no instance data and no class constructor, which
// leaves the older event lookup as the thing it exercises.
REALclassDefinition LegacyFixtureClass = {
    9, 0, "LegacyFixture", nullptr, 0, 0, nullptr, nullptr, nullptr, 0, gLegacyMethods, 1, gLegacyEvents, 1,
    nullptr, 0, nullptr, nullptr, 0, nullptr, 0, 0x308, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, 0};

}  // namespace

extern "C" __attribute__((visibility("default"))) void REALPluginMain(Resolver resolver) {
  // Stored before anything else because the service calls below go through it; with a null
  // resolver nothing is registered.
  gResolver = resolver;
  if (resolver == nullptr) return;
  service<void (*)(std::int32_t)>("RegisterPluginVersion")(13);
  auto registerClass = service<void (*)(REALclassDefinition *)>("PluginRegisterClass");
  registerClass(&HostFixtureClass);
  registerClass(&LegacyFixtureClass);
}

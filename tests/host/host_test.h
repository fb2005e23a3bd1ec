// The host runtime as a plug-in meets it: services reached by name through the resolver and called
// with the C signatures plug-ins use. A ledger fault fails the test where it happens; every test
// ends with no host reference alive, no exception pending and no CF object alive.
#ifndef FSEVENTS_TESTS_HOST_HOST_TEST_H
#define FSEVENTS_TESTS_HOST_HOST_TEST_H

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>

#include "host/host.h"

class HostRuntimeTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
};

// The fixture plug-in, loaded through its REALPluginMain once per process, and its two classes:
// "HostFixture" (control version 13) and "LegacyFixture" (control version 9).
const host::LoadedPlugin &fixturePlugin();
const host::ClassInfo &hostFixture();
const host::ClassInfo &legacyFixture();

// A service by its exact name, cast to the signature a plug-in calls it by.
template <class Function>
Function service(const char *name) {
  void *entry = host::resolve(name);
  if (entry == nullptr) throw std::logic_error(std::string("the host offers no ") + name);
  return reinterpret_cast<Function>(entry);
}

// The C signatures of the services, as plug-ins declare them.
namespace c {
using Str = host::StringHandle;
using Obj = host::ObjectHandle;
using Bool = unsigned char;
using Work = void (*)(void *);
using GetRBVersion = double (*)();
using InRuntime = Bool (*)();
using LockString = void (*)(Str);
using LockObject = void (*)(Obj);
using GetStringEncoding = std::uint32_t (*)(Str);
using StringGetCString = const char *(*)(Str);
using GetStringCFString = const void *(*)(Str, Bool);
using BuildString = Str (*)(const char *, std::int32_t);
using BuildStringWithEncoding = Str (*)(const char *, std::int32_t, std::uint32_t);
using ConvertString = Str (*)(Str, std::uint32_t);
using SetStringEncoding = void (*)(Str, std::uint32_t);
using LoadGlobalMethod = void *(*)(const char *, const char *);
using LenB = std::int64_t (*)(Str);
using NewInstance = Obj (*)(const char *);
using LoadObjectMethod = void *(*)(Obj, const char *);
using GetPropValueString = Bool (*)(Obj, const char *, Str *);
using GetPropValueInteger = Bool (*)(Obj, const char *, std::int64_t *);
using SetPropValueString = void (*)(Obj, const char *, Str);
using SetPropValueInteger = void (*)(Obj, const char *, std::int64_t);
using RaiseException = void (*)(Obj);
using CallFunctionWithExceptionHandler = Obj (*)(Work, void *);
using MemoryBlockGetPtr = void *(*)(Obj);
using MemoryBlockGetSize = std::int64_t (*)(Obj);
using MemoryBlockConstructor = void (*)(Obj, std::int64_t);
using ArrayUBound = std::int64_t (*)(Obj);
using DirectReadStringArray = Str (*)(Obj, std::int64_t);
using ObjectArrayGetter = Obj (*)(Obj, std::int64_t);
using ObjectArrayGetProc = ObjectArrayGetter (*)(Obj);
using StringArrayInserter = void (*)(Obj, std::int64_t, Str);
using StringArrayInsertProc = StringArrayInserter (*)(Obj);
using CreateArray = Obj (*)(std::int32_t, std::int64_t);
}  // namespace c

// A string built through "REALBuildStringWithEncoding", owned by the test.
host::String buildString(const std::string &bytes, std::uint32_t encoding = host::encoding::kUTF8);

// The 8-byte field 56 bytes into a handle: an array's element storage, or null.
void *const *elementStorageOf(const host::Object &array);

#endif

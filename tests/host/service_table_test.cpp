// The service table behind the resolver: every service by its exact name, removable, countable,
// made to fail or to throw.
#include <gmock/gmock.h>

#include <new>

#include "host_test.h"

namespace {

using ServiceTableTest = HostRuntimeTest;

// These are the names the resolver answers directly, in the exact spelling a plug-in asks for.
// Entries reached through another service, such as LenB, do not belong here, since the resolver
// answers null for them.
const char *const kResolverNames[] = {
    "REALGetRBVersion", "RegisterPluginVersion", "REALinRuntime", "PluginRegisterClass", "REALLockString",
    "REALUnlockString", "REALLockObject", "REALUnlockObject", "RuntimeUBound", "RuntimeDirectReadStringArray",
    "PluginObjectArrayGetProc", "PluginStringArrayInsertProc", "RuntimeArrayCreateSingleDimBoundedArray",
    "GetEventInstance", "PluginNewInstance", "REALLoadObjectMethod", "REALLoadGlobalMethod", "REALGetPropValueString",
    "REALGetPropValueInteger", "REALSetPropValueString", "REALSetPropValueInteger", "RuntimeRaiseException",
    "PluginCallFunctionWithExceptionHandler", "memoryBlockGetPtr", "memoryBlockGetSize", "REALGetStringEncoding",
    "StringGetCString", "REALGetStringCFString", "REALBuildString", "REALBuildStringWithEncoding",
    "REALConvertString", "REALSetStringEncoding"};

TEST_F(ServiceTableTest, OffersEveryServiceByItsExactNameAndCanRemoveIt) {
  for (const char *name : kResolverNames) {
    EXPECT_NE(host::resolve(name), nullptr) << name;
    // Removal lasts until the service is restored. It is undone within the same pass, so each name
    // is tried with the rest of the table in place.
    host::runtime().removeService(name);
    EXPECT_EQ(host::resolve(name), nullptr) << name;
    host::runtime().restoreService(name);
    EXPECT_NE(host::resolve(name), nullptr) << name;
    // The three look-ups are the one before removal, the one while removed and the one after
    // restoring. Removing and restoring do not count as look-ups.
    EXPECT_EQ(host::runtime().lookupCount(name), 3u) << name;  // the look-up of a removed one counts too
  }
  EXPECT_EQ(host::resolve("reallockstring"), nullptr);
  EXPECT_EQ(host::resolve("LenB( s as string ) as integer"), nullptr);  // reached only through another service
  // A name outside the table is refused loudly, so a misspelt name in a test cannot pass for a
  // removed service.
  EXPECT_THROW(host::runtime().removeService("NoSuchService"), std::logic_error);
}

TEST_F(ServiceTableTest, CountsLookUpsPerNameAndCallsPerService) {
  // service() goes through the resolver, so this is the first look-up of the name and the plain
  // resolve below is the second. Calls through the pointer kept here add to the call count alone.
  auto lock = service<c::LockString>("REALLockString");
  host::resolve("REALLockString");
  host::resolve("NoSuchService");
  host::String string = buildString("x");
  lock(string.handle());
  lock(string.handle());
  // Two unlocks balance the two locks. The reference that string itself holds is given up only
  // when it leaves scope, after the counts are read.
  service<c::LockString>("REALUnlockString")(string.handle());
  service<c::LockString>("REALUnlockString")(string.handle());
  EXPECT_EQ(host::runtime().lookupCount("REALLockString"), 2u);
  // A look-up that finds nothing is counted as well, so a test can see that a plug-in asked for a
  // service the host lacks.
  EXPECT_EQ(host::runtime().lookupCount("NoSuchService"), 1u);
  EXPECT_EQ(host::runtime().lookupCount("REALinRuntime"), 0u);
  EXPECT_EQ(host::runtime().callCount("REALLockString"), 2u);
  EXPECT_EQ(host::runtime().callCount("REALUnlockString"), 2u);
  // The string is still alive here, so the reset must clear the counts without touching live
  // references; otherwise the release at the end of the test would not balance.
  host::runtime().reset();
  EXPECT_EQ(host::runtime().lookupCount("REALLockString"), 0u);
  EXPECT_EQ(host::runtime().callCount("REALLockString"), 0u);
}

TEST_F(ServiceTableTest, RemovesTheEntriesReachedThroughOtherServices) {
  // Both functions are fetched before anything is removed and are used again afterwards, which
  // shows that a removal takes effect for pointers a plug-in already holds.
  auto loadGlobal = service<c::LoadGlobalMethod>("REALLoadGlobalMethod");
  auto loadMethod = service<c::LoadObjectMethod>("REALLoadObjectMethod");
  // The new instance comes with a reference for the caller, and adopt takes it over without adding
  // another.
  host::Object block = host::Object::adopt(service<c::NewInstance>("PluginNewInstance")("MemoryBlock"));
  // Empty arrays are enough, since the services are asked for an accessor function and not for an
  // element.
  host::Object folderItems = host::newObjectArray("FolderItem", {});
  host::Object strings = host::newStringArray({});
  EXPECT_NE(loadGlobal(nullptr, "LenB( s as string ) as integer"), nullptr);
  EXPECT_NE(loadMethod(block.handle(), "Constructor(bytes as Integer)"), nullptr);
  EXPECT_NE(service<c::ObjectArrayGetProc>("PluginObjectArrayGetProc")(folderItems.handle()), nullptr);
  EXPECT_NE(service<c::StringArrayInsertProc>("PluginStringArrayInsertProc")(strings.handle()), nullptr);

  // Entries reached through a declaration are removed by that declaration's text. The accessors
  // that come from the array services have names of their own in the table.
  for (const char *name : {"LenB( s as string ) as integer", "Constructor(bytes as Integer)", "ObjectArrayGetter",
                           "StringArrayInserter"})
    host::runtime().removeService(name);
  // The outer services stay in place and answer null for the missing entry, so a plug-in has to
  // check both steps.
  EXPECT_EQ(loadGlobal(nullptr, "LenB( s as string ) as integer"), nullptr);
  EXPECT_EQ(loadMethod(block.handle(), "Constructor(bytes as Integer)"), nullptr);
  EXPECT_EQ(service<c::ObjectArrayGetProc>("PluginObjectArrayGetProc")(folderItems.handle()), nullptr);
  EXPECT_EQ(service<c::StringArrayInsertProc>("PluginStringArrayInsertProc")(strings.handle()), nullptr);
}

TEST_F(ServiceTableTest, AnswersWithTheHostVersionAndRuntimeATestSets) {
  for (double version : {2011.9, 2013.04, 2020.02}) {
    host::runtime().setHostVersion(version);
    // The value passes through unchanged, so comparing doubles for exact equality is sound here.
    EXPECT_EQ(service<c::GetRBVersion>("REALGetRBVersion")(), version);
  }
  // With no version set, the service itself disappears from the resolver; it does not stay and
  // answer some default.
  host::runtime().setHostVersion(std::nullopt);
  EXPECT_EQ(host::resolve("REALGetRBVersion"), nullptr);
  EXPECT_EQ(host::runtime().hostVersion(), std::nullopt);

  // A fresh runtime answers 0 until a test says otherwise.
  EXPECT_EQ(service<c::InRuntime>("REALinRuntime")(), 0);
  host::runtime().setInRuntime(true);
  EXPECT_EQ(service<c::InRuntime>("REALinRuntime")(), 1);
}

TEST_F(ServiceTableTest, AFailingServiceAnswersItsFailureValue) {
  host::runtime().failService("REALBuildStringWithEncoding");
  // The failing service returns a null handle, which adopt turns into a nil string. The call is
  // still counted, as the next line checks.
  EXPECT_TRUE(buildString("x").isNil());
  EXPECT_EQ(host::runtime().callCount("REALBuildStringWithEncoding"), 1u);
}

// True only if the call throws something the Expected handler catches and its text matches
// exactly. A handler also catches derived types, so Expected sets the broadest type accepted.
// Returning normally or throwing another type gives false.
template <class Expected>
bool throwsAs(const std::function<void()> &call, const char *description) {
  try {
    call();
  } catch (const Expected &caught) {
    return std::string(caught.what()) == description;
  } catch (...) {
  }
  return false;
}

// The std::exception handler has to come first, because the catch-all would take standard
// exceptions too.
bool throwsNonStandard(const std::function<void()> &call) {
  try {
    call();
  } catch (const std::exception &) {
    return false;
  } catch (...) {
    return true;
  }
  return false;
}

TEST_F(ServiceTableTest, ThrowsWhatATestAsksFor) {
  using host::ThrowKind;
  // The exception leaves the service before a handle is returned, so there is no reference to
  // clean up.
  auto build = [] { buildString("x"); };
  struct Case {
    ThrowKind kind;
    const char *description;
    // The type to catch is a template argument, fixed at compile time, so each row carries its own
    // check instead of a type value.
    std::function<bool()> thrownAsAsked;
  };
  // std::bad_alloc has no constructor taking a text, so a match on "no room" means the host throws
  // a type derived from it with its own what().
  const Case cases[] = {
      {ThrowKind::BadAlloc, "no room", [&] { return throwsAs<std::bad_alloc>(build, "no room"); }},
      {ThrowKind::BadAlloc, "", [&] { return throwsAs<std::bad_alloc>(build, ""); }},
      {ThrowKind::RangeError, "range", [&] { return throwsAs<std::range_error>(build, "range"); }},
      {ThrowKind::OutOfRange, "out", [&] { return throwsAs<std::out_of_range>(build, "out"); }},
      {ThrowKind::OverflowError, "over", [&] { return throwsAs<std::overflow_error>(build, "over"); }},
      {ThrowKind::UnderflowError, "under", [&] { return throwsAs<std::underflow_error>(build, "under"); }},
      {ThrowKind::Exception, "plain", [&] { return throwsAs<std::exception>(build, "plain"); }},
      {ThrowKind::NonStandard, "", [&] { return throwsNonStandard(build); }},
  };
  for (const Case &test : cases) {
    // The reset drops the throw set up by the previous row, so each row starts from a working
    // service.
    host::runtime().reset();
    host::runtime().throwFromService("REALBuildStringWithEncoding", test.kind, test.description);
    EXPECT_TRUE(test.thrownAsAsked()) << static_cast<int>(test.kind) << " \"" << test.description << "\"";
  }
}

}  // namespace

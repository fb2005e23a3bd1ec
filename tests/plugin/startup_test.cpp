// Start-up as a host sees it: the plug-in loaded through its entry point, once per process. Each
// CTest entry runs this binary for one host (version, debug switch, runtime answer, resolver).
#include <CoreServices/CoreServices.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "host/class_info.h"
#include "host/ledger.h"
#include "host/loader.h"
#include "host/runtime.h"
#include "stderr_capture.h"

namespace {

using testing::ElementsAre;
using testing::IsEmpty;

// The host one process stands for. An empty version means that HOST_VERSION is unset, which is
// kept apart from a host that reports 0.0.
struct Host {
  std::optional<double> version;
  bool debugging;
  bool inRuntime;
  bool nullResolver;
};

// Reads the environment anew at each call, so the variables must stay unchanged for the whole
// process. A HOST_VERSION that is not a number makes std::stod throw.
Host HostOfThisRun() {
  const char *version = getenv("HOST_VERSION");
  const char *debug = getenv("TQWDEBUG");
  std::string d = debug ? debug : "";
  // The cast to unsigned char is needed because tolower is undefined for negative char values.
  // After it, "TRUE" and "Yes" count like "true" and "yes".
  for (char &c : d) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  // For the last two switches presence alone counts: HOST_IN_RUNTIME=0 still means that the host
  // is in the runtime.
  return {version ? std::optional<double>(std::stod(version)) : std::nullopt, d == "1" || d == "true" || d == "yes",
          getenv("HOST_IN_RUNTIME") != nullptr, getenv("HOST_NULL_RESOLVER") != nullptr};
}

struct Start {
  host::LoadedPlugin plugin;
  std::vector<std::string> lines;
};

// Start-up runs once per process, so every test looks at the one load.
const Start &LoadedOnce() {
  // A function-local static runs the load at the first call, whichever test makes it, and later
  // calls get the same result.
  static const Start start = [] {
    const Host h = HostOfThisRun();
    // The version and the runtime answer are set before the load, since start-up depends on both.
    host::runtime().setHostVersion(h.version);
    host::runtime().setInRuntime(h.inRuntime);
    // Capturing begins before the load, so lines written during start-up are caught, and ends with
    // this lambda.
    testing_support::StderrCapture capture;
    host::LoadedPlugin plugin = host::loadPlugin(FSEVENTS_PLUGIN_PATH, h.nullResolver ? nullptr : &host::resolve);
    return Start{plugin, capture.messages()};
  }();
  return start;
}

// Without a version the tests expect what a host of version 0.0 gets: control version 9 and the
// old flag words.
double HostVersionNumber() { return HostOfThisRun().version.value_or(0.0); }

// Worked out here rather than by calling the plug-in's own function, so a mistake there shows. The
// highest bound is asked first: 2013.03 misses 2013.04, meets the next bound and gives 12.
int32_t ExpectedControlVersion() {
  const double v = HostVersionNumber();
  return v >= 2013.04 ? 13 : v >= 2013.03 ? 12 : v >= 2013.0 ? 11 : v >= 2012.0 ? 10 : 9;
}

// Calling LoadedOnce first makes sure the plug-in is loaded before the class is looked up by name.
const host::ClassInfo &RegisteredClass() {
  EXPECT_EQ(LoadedOnce().plugin.classes.size(), 1u);
  return host::runtime().requireClass("FSEventsTQW");
}

class Startup : public testing::Test {
 protected:
  void SetUp() override {
    if (HostOfThisRun().nullResolver) GTEST_SKIP() << "this run's host passes no resolver";
  }
  // GoogleTest calls this after the test body, when the body's local host objects are already
  // gone, so one still held counts as a problem.
  void TearDown() override { EXPECT_EQ(host::ledger().problems(), ""); }
};

TEST_F(Startup, AnnouncesAndRegistersTheNegotiatedControlVersion) {
  const host::ClassInfo &c = RegisteredClass();
  EXPECT_EQ(host::runtime().announcedControlVersion(), ExpectedControlVersion());
  EXPECT_EQ(c.version(), static_cast<uint32_t>(ExpectedControlVersion()));
  EXPECT_EQ(c.dataSize(), 32u);
}

TEST_F(Startup, OlderHostsGetNoDateTimeOverload) {
  const host::ClassInfo &c = RegisteredClass();
  const bool knowsDateTime = HostVersionNumber() >= 2019.02;
  // Fatal on a mismatch, because the lines below index into the list.
  ASSERT_EQ(c.sharedMethods().size(), knowsDateTime ? 9u : 8u);
  EXPECT_EQ(c.sharedMethods()[2].text, "GetAbsoluteTime(theDate as date) as double");
  EXPECT_EQ(c.sharedMethods().back().text, knowsDateTime ? "GetAbsoluteTime(theDate as DateTime) as double"
                                                         : "kFSEventStreamEventIdSinceNow as UInt64");
  // The record beyond the count is still there, with the flag word it was declared with.
  if (!knowsDateTime) {
    // Index 8 is the ninth record, just past a count of 8. Its word is still 0x308 because the
    // flag rewriting stops at the count.
    EXPECT_EQ(c.definition().sharedMethods[8].mFlags, 0x308u);
  }
}

TEST_F(Startup, FlagWordsFitTheHost) {
  const host::ClassInfo &c = RegisteredClass();
  // This bound is later than the one for the DateTime overload: a 2019.02 host has nine shared
  // methods but still gets 0x4 and 0x6.
  const bool newFlags = HostVersionNumber() >= 2020.02;
  const uint32_t member = newFlags ? 0x308 : 0x4, property = newFlags ? 0x30a : 0x6;
  EXPECT_EQ(c.flags(), member);
  for (const auto &m : c.methods()) EXPECT_EQ(m.flags, member) << m.text;
  for (const auto &m : c.sharedMethods()) EXPECT_EQ(m.flags, member) << m.text;
  for (const auto &p : c.properties()) EXPECT_EQ(p.flags, property) << p.name;
}

TEST_F(Startup, LogsOnlyTheLoadingLineAndOnlyOutsideTheRuntimeWhenDebugging) {
  const Host h = HostOfThisRun();
  if (h.debugging && !h.inRuntime) {
    char expected[128];
    // %f prints six decimals, so host 2019.02 appears as "2019.020000" with control version 13.
    snprintf(expected, sizeof expected, "Loading FSEvents in Xojo %f and plugin SDK version %d...",
             HostVersionNumber(), ExpectedControlVersion());
    EXPECT_THAT(LoadedOnce().lines, ElementsAre(expected));
  } else {
    EXPECT_THAT(LoadedOnce().lines, IsEmpty());
  }
}

TEST_F(Startup, ANewInstanceHasNoStreamAndDoesNotRun) {
  host::Object instance = RegisteredClass().newInstance();
  EXPECT_EQ(instance.integerProperty("Handle"), 0);
  EXPECT_FALSE(instance.booleanProperty("Running"));
}

TEST_F(Startup, EveryConstantHasTheServiceValue) {
  const struct {
    const char *name;
    // Wide enough to hold an unsigned 32-bit flag without turning it negative.
    int64_t value;
  } constants[] = {
      {"kFSEventStreamCreateFlagNone", kFSEventStreamCreateFlagNone},
      {"kFSEventStreamCreateFlagUseCFTypes", kFSEventStreamCreateFlagUseCFTypes},
      {"kFSEventStreamCreateFlagNoDefer", kFSEventStreamCreateFlagNoDefer},
      {"kFSEventStreamCreateFlagWatchRoot", kFSEventStreamCreateFlagWatchRoot},
      {"kFSEventStreamCreateFlagIgnoreSelf", kFSEventStreamCreateFlagIgnoreSelf},
      {"kFSEventStreamCreateFlagFileEvents", kFSEventStreamCreateFlagFileEvents},
      {"kFSEventStreamCreateFlagMarkSelf", kFSEventStreamCreateFlagMarkSelf},
      {"kFSEventStreamCreateFlagUseExtendedData", kFSEventStreamCreateFlagUseExtendedData},
      {"kFSEventStreamEventFlagNone", kFSEventStreamEventFlagNone},
      {"kFSEventStreamEventFlagMustScanSubDirs", kFSEventStreamEventFlagMustScanSubDirs},
      {"kFSEventStreamEventFlagUserDropped", kFSEventStreamEventFlagUserDropped},
      {"kFSEventStreamEventFlagKernelDropped", kFSEventStreamEventFlagKernelDropped},
      {"kFSEventStreamEventFlagEventIdsWrapped", kFSEventStreamEventFlagEventIdsWrapped},
      {"kFSEventStreamEventFlagHistoryDone", kFSEventStreamEventFlagHistoryDone},
      {"kFSEventStreamEventFlagRootChanged", kFSEventStreamEventFlagRootChanged},
      {"kFSEventStreamEventFlagMount", kFSEventStreamEventFlagMount},
      {"kFSEventStreamEventFlagUnmount", kFSEventStreamEventFlagUnmount},
      {"kFSEventStreamEventFlagItemCreated", kFSEventStreamEventFlagItemCreated},
      {"kFSEventStreamEventFlagItemRemoved", kFSEventStreamEventFlagItemRemoved},
      {"kFSEventStreamEventFlagItemInodeMetaMod", kFSEventStreamEventFlagItemInodeMetaMod},
      {"kFSEventStreamEventFlagItemRenamed", kFSEventStreamEventFlagItemRenamed},
      {"kFSEventStreamEventFlagItemModified", kFSEventStreamEventFlagItemModified},
      {"kFSEventStreamEventFlagItemFinderInfoMod", kFSEventStreamEventFlagItemFinderInfoMod},
      {"kFSEventStreamEventFlagItemChangeOwner", kFSEventStreamEventFlagItemChangeOwner},
      {"kFSEventStreamEventFlagItemXattrMod", kFSEventStreamEventFlagItemXattrMod},
      {"kFSEventStreamEventFlagItemIsFile", kFSEventStreamEventFlagItemIsFile},
      {"kFSEventStreamEventFlagItemIsDir", kFSEventStreamEventFlagItemIsDir},
      {"kFSEventStreamEventFlagItemIsSymlink", kFSEventStreamEventFlagItemIsSymlink},
      {"kFSEventStreamEventFlagOwnEvent", kFSEventStreamEventFlagOwnEvent},
      {"kFSEventStreamEventFlagItemIsHardlink", kFSEventStreamEventFlagItemIsHardlink},
      {"kFSEventStreamEventFlagItemIsLastHardlink", kFSEventStreamEventFlagItemIsLastHardlink},
      {"kFSEventStreamEventFlagItemCloned", kFSEventStreamEventFlagItemCloned},
  };
  const host::ClassInfo &c = RegisteredClass();
  // The sizes must agree before the loop, which uses one index for both lists.
  ASSERT_EQ(c.constants().size(), std::size(constants));
  for (size_t i = 0; i < std::size(constants); ++i) {
    // Compared by position, so the table above must keep the order in which the class declares its
    // constants; the value is then fetched by name.
    EXPECT_EQ(c.constants()[i].name, constants[i].name);
    EXPECT_EQ(c.integerConstant(constants[i].name), constants[i].value) << constants[i].name;
  }
}

// Stands outside the Startup fixture, which skips just the runs this test is for.
TEST(StartupWithoutResolver, RegistersNothingAndLogsNothing) {
  if (!HostOfThisRun().nullResolver) GTEST_SKIP() << "this run's host passes a resolver";
  EXPECT_THAT(LoadedOnce().plugin.classes, IsEmpty());
  EXPECT_THAT(LoadedOnce().lines, IsEmpty());
  // An empty optional shows that no control version was announced at all, not even the lowest.
  EXPECT_EQ(host::runtime().announcedControlVersion(), std::nullopt);
}

}  // namespace

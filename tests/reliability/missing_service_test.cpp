// The whole workflow of a program with one host service missing, one service per process: the
// plug-in is loaded only after the service was taken away, so it never finds it. Run for a recent
// host and for one older than 2012.0, which builds strings and reads folder items another way.
// Nothing may crash or leak; what the program then sees is the outcome kept for that service below.
#include <CoreFoundation/CoreFoundation.h>
#include <gtest/gtest.h>
#include <standin/cf_live_objects.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "fsevents_fixture.h"
#include "host/exception.h"
#include "host/ledger.h"
#include "host/loader.h"
#include "host/runtime.h"
#include "host/values.h"
#include "temp_dir.h"

namespace {

using namespace fsevents_test;

// What the program saw of the workflow.
struct Outcome {
  bool registered = false;
  int constructed = 0;  // of the six constructor forms
  int started = 0;
  int delivered = 0;  // watchers whose handler got the real event
  int nilPaths = 0;   // watchers whose handler got it with a nil path
  std::set<std::string> raised;  // classes of the host exceptions raised
  // The plug-in cannot give up what it holds, so the host keeps it: only "still alive" lines.
  bool hostKeepsReferences = false;
};

// The host this run stands for: HOST_VERSION from the environment, else the host's default.
double HostVersion() {
  const char *version = std::getenv("HOST_VERSION");
  return version ? std::strtod(version, nullptr) : host::kDefaultHostVersion;
}

// How a workflow goes when nothing is missing; each service's absence changes some of it.
Outcome Usual() { return Outcome{true, 6, 6, 6, 0, {}}; }

// The outcome with each service missing, where it differs from the usual one. A service found
// only through another ("LenB", the MemoryBlock constructor) counts like any other.
std::map<std::string, Outcome> Expected() {
  std::map<std::string, Outcome> expected;
  auto with = [&](const char *service, auto change) {
    Outcome outcome = Usual();
    change(outcome);
    expected[service] = outcome;
  };
  with("PluginRegisterClass", [](Outcome &o) { o = Outcome{}; });
  // No handler can be had, so no event reaches the program.
  with("GetEventInstance", [](Outcome &o) { o.delivered = 0; });
  // Folder items give no path, so their two constructors fail.
  with("REALGetPropValueString", [](Outcome &o) {
    o.constructed = o.started = o.delivered = 4;
    o.raised = {"UnsupportedOperationException"};
  });
  // The MemoryBlock for a device's UUID cannot be made, and neither can the exception saying so.
  with("PluginNewInstance", [](Outcome &) {});
  for (const char *release : {"REALUnlockString", "REALUnlockObject"})
    with(release, [](Outcome &o) { o.hostKeepsReferences = true; });
  // The MemoryBlock for a device's UUID cannot be made or filled.
  for (const char *block : {"REALLoadObjectMethod", "Constructor(bytes as Integer)", "memoryBlockGetPtr",
                            "memoryBlockGetSize"})
    with(block, [](Outcome &o) { o.raised = {"OutOfMemoryException"}; });
  // Arrays count as holding one element (upper bound 0), which is the one they hold here.
  with("RuntimeUBound", [](Outcome &) {});
  // Event paths cannot be built, so they reach the handler as nil. Hosts before 2012.0 build
  // strings without an encoding and then set it.
  with(HostVersion() >= 2012.0 ? "REALBuildStringWithEncoding" : "REALBuildString",
       [](Outcome &o) { o.nilPaths = 6; });
  return expected;
}

std::string ParamName(const std::string &service) {
  std::string name;
  for (char c : service) {
    if (std::isalnum(static_cast<unsigned char>(c))) name += c;
    else if (!name.empty() && name.back() != '_') name += '_';
  }
  while (!name.empty() && name.back() == '_') name.pop_back();
  return name;
}

int gTestsInProcess = 0;

class MissingService : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    if (++gTestsInProcess > 1) GTEST_SKIP() << "needs a process of its own: the plug-in keeps the services it found";
  }
};

// Runs `step`, noting the class of a host exception it raised instead of passing it on.
template <class Step>
void Noting(Outcome &outcome, Step step) {
  try {
    step();
  } catch (const host::HostException &raised) {
    for (const host::RaisedException &each : raised.raised()) outcome.raised.insert(each.className);
  }
}

void CallEveryMethod(Outcome &outcome, const host::Object &watcher, const testing_support::TempDir &folder) {
  Noting(outcome, [&] { watcher.call<bool>("SetExclusionPaths(paths() as String) as boolean",
                                           StringArray({(folder / "excluded").string()})); });
  Noting(outcome, [&] { watcher.call<host::Object>("ExclusionPaths as String()"); });
  Noting(outcome, [&] { watcher.call<host::Object>("PathsBeingWatched as String()"); });
  Noting(outcome, [&] { watcher.call<host::String>("Description as string"); });
  Noting(outcome, [&] { watcher.call("Show"); });
  Noting(outcome, [&] { watcher.call<std::int64_t>("DeviceBeingWatched as integer"); });
  Noting(outcome, [&] { watcher.call<std::uint64_t>("FlushAsync as UInt64"); });
  Noting(outcome, [&] { watcher.call<std::uint64_t>("GetLatestEventId as UInt64"); });
  Noting(outcome, [&] { watcher.integerProperty("Handle"); });
  Noting(outcome, [&] { watcher.booleanProperty("Running"); });
  Noting(outcome, [&] { watcher.call("Stop"); });
}

void WatchOnce(Outcome &outcome, const ConstructorForm &form, const testing_support::TempDir &folder) {
  host::Object watcher;
  Noting(outcome, [&] { watcher = form.watch(folder.path(), kSinceNow, kLatency, kFileEvents); });
  if (watcher.isNil() || watcher.integerProperty("Handle") == 0) return;
  ++outcome.constructed;
  bool gotEvent = false, gotNilPath = false;
  const std::string file = std::string("made-by-") + form.name;
  watcher.setEventHandler("Callback", [&](std::int64_t, std::int64_t, host::String path, std::int64_t,
                                          std::uint64_t) {
    if (path.isNil()) gotNilPath = true;
    // By its bytes: a host that cannot record an encoding leaves the path without one.
    else if (path.bytes().find(file) != std::string::npos) gotEvent = true;
  });
  bool started = false;
  Noting(outcome, [&] { started = watcher.call<bool>("Start as boolean"); });
  if (!started) return;
  ++outcome.started;
  folder.write(file);
  // Delivers on this thread, before returning, everything that happened.
  Noting(outcome, [&] { watcher.call("FlushSync"); });
  outcome.delivered += gotEvent || gotNilPath;
  outcome.nilPaths += gotNilPath;
  CallEveryMethod(outcome, watcher, folder);
}

void CallEverySharedMethod(Outcome &outcome, const testing_support::TempDir &folder) {
  const host::ClassInfo &c = FSEventsTQW();
  std::int64_t device = DeviceOf(folder.path());
  Noting(outcome, [&] { c.callShared<bool>("Available as boolean"); });
  Noting(outcome, [&] { c.callShared<std::int64_t>("GetDeviceID(volume as folderitem) as integer",
                                                   host::newFolderItem(folder.path().string())); });
  Noting(outcome, [&] { c.callShared<double>("GetAbsoluteTime(theDate as date) as double",
                                             host::newDate({2024, 5, 6, 7, 8, 9})); });
  if (c.sharedMethods().size() > 8)
    Noting(outcome, [&] { c.callShared<double>("GetAbsoluteTime(theDate as DateTime) as double",
                                               host::newDateTime({2024, 5, 6, 7, 8, 9})); });
  Noting(outcome, [&] { c.callShared<host::Object>("UUIDForDevice(DeviceID as integer) as memoryblock", device); });
  Noting(outcome, [&] { c.callShared<std::uint64_t>("GetCurrentEventId as UInt64"); });
  Noting(outcome, [&] {
    c.callShared<bool>("PurgeEventsForDeviceUpToEventId(DeviceID as integer, EventID as UInt64) as boolean", device,
                       std::uint64_t{0});
  });
  Noting(outcome, [&] { c.callShared<std::uint64_t>(
                            "GetLastEventIdForDeviceBeforeTime(DeviceID as integer, theTime as double) as UInt64",
                            device, 0.0); });
  Noting(outcome, [&] { c.callShared<std::uint64_t>("kFSEventStreamEventIdSinceNow as UInt64"); });
}

Outcome RunWorkflow() {
  Outcome outcome;
  outcome.registered = host::runtime().findClass("FSEventsTQW") != nullptr;
  if (!outcome.registered) return outcome;
  testing_support::TempDir folder;
  for (const ConstructorForm &form : ConstructorForms()) WatchOnce(outcome, form, folder);
  CallEverySharedMethod(outcome, folder);
  return outcome;
}

std::string Describe(const Outcome &o) {
  std::string raised;
  for (const std::string &name : o.raised) raised += " " + name;
  return "registered " + std::to_string(o.registered) + ", constructed " + std::to_string(o.constructed) +
         ", started " + std::to_string(o.started) + ", delivered " + std::to_string(o.delivered) + ", nil paths " +
         std::to_string(o.nilPaths) + ", raised:" + (raised.empty() ? " nothing" : raised);
}

// Each line of the ledger's report is about a reference still alive, none about a misuse.
bool OnlyReferencesKept(const std::string &problems) {
  std::size_t start = 0;
  while (start < problems.size()) {
    if (problems.compare(start, 12, "still alive:") != 0) return false;
    std::size_t end = problems.find('\n', start);
    start = end == std::string::npos ? problems.size() : end + 1;
  }
  return true;
}

// The services a parameter names, joined by "+" when several go together.
std::vector<std::string> ServicesOf(const std::string &param) {
  std::vector<std::string> services;
  for (std::size_t start = 0, end; start <= param.size(); start = end + 1) {
    end = param.find('+', start);
    if (end == std::string::npos) end = param.size();
    services.push_back(param.substr(start, end - start));
  }
  return services;
}

TEST_P(MissingService, Workflow) {
  const std::string &service = GetParam();
  host::runtime().setHostVersion(HostVersion());
  for (const std::string &each : ServicesOf(service)) host::runtime().removeService(each);
  host::loadPlugin(FSEVENTS_PLUGIN_PATH);
  Outcome outcome = RunWorkflow();

  std::map<std::string, Outcome> expected = Expected();
  Outcome wanted = expected.count(service) ? expected[service] : Usual();
  EXPECT_EQ(Describe(outcome), Describe(wanted));
  if (wanted.hostKeepsReferences) EXPECT_TRUE(OnlyReferencesKept(host::ledger().problems()));
  else EXPECT_EQ(host::ledger().problems(), "");
  EXPECT_TRUE(host::takePendingExceptions().empty());
  EXPECT_EQ(CFStandInLiveObjectCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(EveryHostService, MissingService, ::testing::ValuesIn(host::runtime().serviceNames()),
                         [](const ::testing::TestParamInfo<std::string> &info) { return ParamName(info.param); });

// Array elements then come straight from the array's storage, without a reference to give back.
INSTANTIATE_TEST_SUITE_P(NeitherReferenceNorElementRead, MissingService,
                         ::testing::Values("REALLockString+RuntimeDirectReadStringArray",
                                           "REALLockObject+PluginObjectArrayGetProc"),
                         [](const ::testing::TestParamInfo<std::string> &info) { return ParamName(info.param); });

}  // namespace

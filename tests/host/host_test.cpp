/*
 * Gives the host tests a clean start and a strict end, and loads the plug-in they share. Set-up
 * resets the runtime and turns ledger faults into test failures; tear-down then demands that no
 * exception, reference or CF object is left. The plug-in is loaded once per process, so its
 * classes have to outlive the reset before each test.
 */
#include "host_test.h"

#include <cstring>

#include "standin/cf_live_objects.h"

void HostRuntimeTest::SetUp() {
  host::runtime().reset();
  host::ledger().clearFaults();
  host::ledger().setFaultObserver([](const std::string &fault) { ADD_FAILURE() << "host ledger: " << fault; });
}

void HostRuntimeTest::TearDown() {
  // Faults are still recorded without an observer, and problems() lists them, so a test that
  // provokes some must clear them itself.
  host::ledger().setFaultObserver(nullptr);
  for (const host::RaisedException &raised : host::takePendingExceptions())
    ADD_FAILURE() << "still pending: " << raised.className << ": " << raised.message.value_or("(nil)");
  EXPECT_EQ(host::ledger().problems(), "");
  EXPECT_EQ(CFStandInLiveObjectCount(), 0);
}

const host::LoadedPlugin &fixturePlugin() {
  // The object is never deleted, so it stays valid through static destruction at exit.
  static const host::LoadedPlugin &plugin = *new host::LoadedPlugin(host::loadPlugin(HOST_FIXTURE_PLUGIN_PATH));
  return plugin;
}

const host::ClassInfo &hostFixture() {
  // Loading comes first because it is what registers the class.
  fixturePlugin();
  return host::runtime().requireClass("HostFixture");
}

const host::ClassInfo &legacyFixture() {
  fixturePlugin();
  return host::runtime().requireClass("LegacyFixture");
}

host::String buildString(const std::string &bytes, std::uint32_t encoding) {
  auto build = service<c::BuildStringWithEncoding>("REALBuildStringWithEncoding");
  return host::String::adopt(build(bytes.data(), static_cast<std::int32_t>(bytes.size()), encoding));
}

void *const *elementStorageOf(const host::Object &array) {
  void *const *storage;
  std::memcpy(&storage, reinterpret_cast<const char *>(array.handle()) + 56, sizeof storage);
  return storage;
}

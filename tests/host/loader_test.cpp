// Loading a plug-in: dlopen, REALPluginMain with the resolver, once per library.
#include <gmock/gmock.h>

#include "host_test.h"

namespace {

using testing::HasSubstr;
using testing::UnorderedElementsAre;

using LoaderTest = HostRuntimeTest;

std::vector<std::string> namesOf(const std::vector<const host::ClassInfo *> &classes) {
  std::vector<std::string> names;
  for (const host::ClassInfo *registered : classes) names.push_back(registered->name());
  return names;
}

TEST_F(LoaderTest, RunsREALPluginMainWhichAnnouncesItsVersionAndRegistersItsClasses) {
  const host::LoadedPlugin &plugin = fixturePlugin();
  EXPECT_EQ(plugin.path, HOST_FIXTURE_PLUGIN_PATH);
  EXPECT_THAT(namesOf(plugin.classes), UnorderedElementsAre("HostFixture", "LegacyFixture"));
  // An earlier test may have done the loading, so the announced version has to survive the reset
  // before this test.
  EXPECT_EQ(host::runtime().announcedControlVersion(), 13);
  // Class names are found without regard to letter case, and the same object comes back, not a
  // copy.
  EXPECT_EQ(host::runtime().findClass("hostfixture"), &hostFixture());
}

TEST_F(LoaderTest, StartsALibraryOnlyOnce) {
  fixturePlugin();
  // Counts restart with each test while the load happens once per process, so this number depends
  // on which tests ran before. Comparing it before and after the second load holds in either case.
  std::size_t registrations = host::runtime().callCount("PluginRegisterClass");
  host::LoadedPlugin again = host::loadPlugin(HOST_FIXTURE_PLUGIN_PATH);
  EXPECT_EQ(host::runtime().callCount("PluginRegisterClass"), registrations);
  EXPECT_EQ(namesOf(again.classes), namesOf(fixturePlugin().classes));
}

TEST_F(LoaderTest, RefusesWhatIsNoPlugin) {
  struct Case {
    const char *path;
    const char *reason;
  };
  // The two cases fail at different stages: the first library opens but lacks the entry point, the
  // second cannot be opened at all. The message has to tell which it was.
  const Case cases[] = {
      {HOST_FIXTURE_NO_ENTRY_PATH, "exports no REALPluginMain"},
      {"/nonexistent/libNothing.so", "cannot load plug-in /nonexistent/libNothing.so"},
  };
  for (const Case &test : cases) {
    try {
      host::loadPlugin(test.path);
      ADD_FAILURE() << test.path << " loaded";
    } catch (const host::LoadError &error) {
      EXPECT_THAT(error.what(), HasSubstr(test.reason));
    }
  }
}

}  // namespace

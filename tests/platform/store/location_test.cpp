// Where the stores live, from the environment, and the folder's permissions.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "store_location.h"
#include "stderr_capture.h"
#include "temp_dir.h"

namespace {

// Sets (or, with nullptr, unsets) a variable for the scope of a test case.
class Variable {
 public:
  Variable(const char *name, const char *value) : name_(name) {
    if (const char *old = std::getenv(name)) old_ = old;
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~Variable() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  const char *name_;
  std::optional<std::string> old_;
};

struct LocationCase {
  const char *name;
  const char *store;
  const char *state;
  const char *home;
  std::optional<std::string> folder;
};

TEST(StoreLocation, TheEnvironmentChoosesTheFolder) {
  const LocationCase cases[] = {
      {"the store variable first", "/s", "/x", "/h", "/s"},
      {"off turns it off", "off", "/x", "/h", std::nullopt},
      {"then the state home", nullptr, "/x", "/h", "/x/fsevents"},
      {"an empty store variable counts as unset", "", "/x", "/h", "/x/fsevents"},
      {"a relative state home is ignored", nullptr, "rel", "/h", "/h/.local/state/fsevents"},
      {"then the home folder", nullptr, nullptr, "/h", "/h/.local/state/fsevents"},
  };
  for (const LocationCase &c : cases) {
    Variable store("FSEVENTS_STORE", c.store), state("XDG_STATE_HOME", c.state), home("HOME", c.home);
    EXPECT_EQ(fsevents::storeFolderFromEnvironment(), c.folder) << c.name;
  }
}

TEST(StoreLocation, FoldersItMakesArePrivate) {
  testing_support::TempDir dir;
  const std::string folder = (dir / "state/fsevents").string();
  ASSERT_TRUE(fsevents::makePrivateFolder(folder));
  for (const std::string &made : {(dir / "state").string(), folder}) {
    struct stat status {};
    ASSERT_EQ(stat(made.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u) << made;
  }
  // A folder that was there keeps what its owner chose.
  chmod(dir.path().c_str(), 0755);
  ASSERT_TRUE(fsevents::makePrivateFolder(dir.path().string()));
  struct stat status {};
  stat(dir.path().c_str(), &status);
  EXPECT_EQ(status.st_mode & 0777, 0755u);
  // A file in the way is no folder.
  dir.write("file");
  EXPECT_FALSE(fsevents::makePrivateFolder((dir / "file").string()));
}

// A user with no home folder (as nobody) is told once per process that the store is off, not at
// every stream or question.
TEST(StoreLocation, AFolderThatCannotBeMadeIsToldOnce) {
  testing_support::TempDir dir;
  dir.write("file");
  const std::string folder = (dir / "file/state").string();
  testing_support::StderrCapture capture;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(fsevents::usableStoreFolder(folder), std::nullopt);
  const std::string text = capture.text();
  const size_t first = text.find("event store off");
  ASSERT_NE(first, std::string::npos) << text;
  EXPECT_EQ(text.find("event store off", first + 1), std::string::npos) << text;
}

}  // namespace

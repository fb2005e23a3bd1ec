// Which kernel back end watches each root: FSEVENTS_BACKEND read at the start, auto taking
// fanotify wherever the root's file systems accept its mark, a refusal said once in the log, and
// the description naming what was taken. ramfs stands for a file system that gives no file
// handles, so no fanotify mark.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "fanotify_probe.h"
#include "stderr_capture.h"
#include "stream_recorder.h"
#include "temp_dir.h"

namespace fsevents_tests {
namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

// Sets an environment variable for the test's life (before any stream of it starts).
class ScopedVariable {
 public:
  ScopedVariable(const char *name, const std::optional<std::string> &value) : name_(name) {
    if (const char *old = std::getenv(name)) old_ = old;
    if (value)
      setenv(name, value->c_str(), 1);
    else
      unsetenv(name);
  }
  ~ScopedVariable() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }
  ScopedVariable(const ScopedVariable &) = delete;
  ScopedVariable &operator=(const ScopedVariable &) = delete;

 private:
  const char *name_;
  std::optional<std::string> old_;
};

// A ramfs mounted on a new folder for the test's life.
class Ramfs {
 public:
  explicit Ramfs(const fs::path &at) : at_(at) {
    fs::create_directories(at_);
    mounted_ = mount("none", at_.c_str(), "ramfs", 0, nullptr) == 0;
  }
  ~Ramfs() {
    if (mounted_) umount2(at_.c_str(), MNT_DETACH);
  }
  Ramfs(const Ramfs &) = delete;
  Ramfs &operator=(const Ramfs &) = delete;
  bool mounted() const { return mounted_; }

 private:
  fs::path at_;
  bool mounted_ = false;
};

std::string descriptionOf(FSEventStreamRef stream) {
  CFStringRef text = FSEventStreamCopyDescription(stream);
  std::string description = textOf(text);
  CFRelease(text);
  return description;
}

std::string backendLine(FSEventStreamRef stream) {
  const std::string description = descriptionOf(stream);
  const size_t at = description.find("   backend = ");
  if (at == std::string::npos) return "";
  return description.substr(at + 13, description.find('\n', at) - at - 13);
}

// Where the roots are: a folder on the temporary file system, a ramfs, or a folder that holds one.
enum class Place { kPlain, kRamfs, kHoldsRamfs, kPlainAndRamfs };

struct Choice {
  const char *name;
  const char *asked;  // nullptr: unset
  Place place;
  bool debug;
  bool starts;
  const char *backend;      // the description's line, once started
  const char *logged;       // a text the log holds, nullptr: the log is empty
};

void PrintTo(const Choice &choice, std::ostream *out) { *out << choice.name; }

class BackendChoices : public testing::TestWithParam<Choice> {};

TEST_P(BackendChoices, TakeWhatIsAskedForWhereItWorksAndSayWhyNot) {
  const Choice &c = GetParam();
  TempDir dir;
  if (!fsevents::probeFanotify(dir.path().string()).usable) GTEST_SKIP() << "fanotify cannot be used here";
  const fs::path ramfsAt = c.place == Place::kHoldsRamfs ? dir / "ram" : dir / "root-ram";
  std::optional<Ramfs> ramfs;
  if (c.place != Place::kPlain) {
    ramfs.emplace(ramfsAt);
    if (!ramfs->mounted()) GTEST_SKIP() << "cannot mount a ramfs here: " << std::strerror(errno);
  }
  std::vector<std::string> roots;
  // A file is made in each of these once the stream has started.
  std::vector<fs::path> folders;
  switch (c.place) {
    case Place::kPlain:
      roots = {dir.path()};
      folders = {dir.path()};
      break;
    case Place::kRamfs:
      roots = {ramfsAt};
      folders = {ramfsAt};
      break;
    case Place::kHoldsRamfs:
      roots = {dir.path()};
      folders = {dir.path(), ramfsAt};
      break;
    case Place::kPlainAndRamfs:
      fs::create_directories(dir / "plain");
      roots = {dir / "plain", ramfsAt};
      folders = {dir / "plain", ramfsAt};
      break;
  }
  ScopedVariable backend("FSEVENTS_BACKEND", c.asked ? std::optional<std::string>(c.asked) : std::nullopt);
  ScopedVariable debug("FSEVENTS_DEBUG", c.debug ? std::optional<std::string>("1") : std::nullopt);
  testing_support::StderrCapture capture;
  StreamRecorder recorder(roots);
  EXPECT_EQ(backendLine(recorder.stream()), "(not started)");
  ASSERT_EQ(recorder.start(), c.starts) << capture.text();
  const std::string log = capture.text();
  if (c.logged) {
    EXPECT_NE(log.find(c.logged), std::string::npos) << log;
  } else {
    EXPECT_EQ(log, "");
  }
  if (!c.starts) return;
  EXPECT_EQ(backendLine(recorder.stream()), c.backend);
  // Watched for real, by whichever back end took each root.
  for (const fs::path &folder : folders) {
    std::FILE *made = std::fopen((folder / "f").c_str(), "w");
    ASSERT_NE(made, nullptr) << folder;
    std::fclose(made);
  }
  for (const fs::path &folder : folders)
    EXPECT_TRUE(recorder.waitForEvent(folder / "f", kFSEventStreamEventFlagItemCreated));
}

INSTANTIATE_TEST_SUITE_P(
    Backend, BackendChoices,
    testing::Values(
        Choice{"InotifyAskedFor", "inotify", Place::kPlain, true, true, "inotify", nullptr},
        Choice{"FanotifyAskedFor", "fanotify", Place::kPlain, false, true, "fanotify", nullptr},
        Choice{"AutoTakesFanotifyWhereItWorks", nullptr, Place::kPlain, false, true, "fanotify", nullptr},
        Choice{"AutoSaysSoWhenDebugging", "auto", Place::kPlain, true, true, "fanotify", "is watched with fanotify"},
        Choice{"AutoOnARamfsTakesInotifyQuietly", "auto", Place::kRamfs, false, true, "inotify", nullptr},
        Choice{"AutoOnARamfsTellsWhyWhenDebugging", "auto", Place::kRamfs, true, true, "inotify",
               "is watched with inotify: the file system of"},
        Choice{"AutoOverARamfsMountedInsideTakesInotify", "auto", Place::kHoldsRamfs, true, true, "inotify",
               "/ram\" gives no file handles"},
        Choice{"AutoChoosesPerRoot", "auto", Place::kPlainAndRamfs, false, true, "fanotify, inotify", nullptr},
        Choice{"FanotifyOnARamfsDoesNotStart", "fanotify", Place::kRamfs, false, false, nullptr,
               "cannot watch \"" /* the root */},
        Choice{"FanotifyOverARamfsMountedInsideDoesNotStart", "fanotify", Place::kHoldsRamfs, false, false, nullptr,
               "/ram\" gives no file handles"},
        Choice{"FanotifyForOneRootOfTwoThatCannotDoesNotStart", "fanotify", Place::kPlainAndRamfs, false, false,
               nullptr, "with fanotify: the file system of"},
        Choice{"ANameOfNoBackEndDoesNotStart", "fanotfy", Place::kPlain, false, false, nullptr,
               "FSEVENTS_BACKEND is \"fanotfy\"; it must be auto, inotify or fanotify"}),
    [](const testing::TestParamInfo<Choice> &info) { return info.param.name; });

}  // namespace
}  // namespace fsevents_tests

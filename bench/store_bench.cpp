// The event store's costs, as a plain timed program (never part of the test run):
//   changes recorded per second, and what handing them over costs the service thread;
//   a replay plan over 100,000 stored events;
//   a snapshot of a 50,000-folder tree, beside the time inotify takes to watch that tree.
// Usage: store_bench [work folder]   (default: a new folder under /tmp)
#include <dirent.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "event_ids.h"
#include "event_store.h"
#include "tree_snapshot.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

fsevents::ReplayPlan planOf(fsevents::EventStore &store, const std::string &root, FSEventStreamEventId since) {
  std::promise<fsevents::ReplayPlan> promise;
  std::future<fsevents::ReplayPlan> planned = promise.get_future();
  store.planReplay({{root}, {}, since}, [&](fsevents::ReplayPlan plan) { promise.set_value(std::move(plan)); });
  return planned.get();
}

// Lists every folder and adds a watch to it, as the inotify service does when it starts.
double watchTree(const std::string &root) {
  const int fd = inotify_init1(IN_CLOEXEC);
  const auto start = Clock::now();
  std::vector<std::string> pending{root};
  size_t watched = 0;
  while (!pending.empty()) {
    const std::string folder = pending.back();
    pending.pop_back();
    if (inotify_add_watch(fd, folder.c_str(), IN_ALL_EVENTS | IN_ONLYDIR) >= 0) ++watched;
    DIR *dir = opendir(folder.c_str());
    if (!dir) continue;
    while (const dirent *entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      struct stat status {};
      const std::string path = folder + "/" + name;
      if (lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) pending.push_back(path);
    }
    closedir(dir);
  }
  const double seconds = secondsSince(start);
  close(fd);
  if (watched < 50000) std::printf("  (only %zu folders could be watched: the watch limit)\n", watched);
  return seconds;
}

}  // namespace

int main(int argc, char **argv) {
  const fs::path work = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / ("store-bench-" + std::to_string(getpid()));
  const fs::path tree = work / "tree", storeFolder = work / "store";
  fs::create_directories(tree);
  struct stat status {};
  stat(tree.c_str(), &status);
  constexpr int kChanges = 100000;

  auto store = std::make_unique<fsevents::EventStore>(storeFolder.string());
  store->beginRecording(tree.string(), {});
  store->flush();
  const FSEventStreamEventId before = fsevents::currentEventId();
  std::vector<fsevents::StoredChange> changes;
  changes.reserve(kChanges);
  for (int i = 0; i < kChanges; ++i)
    changes.push_back({fsevents::nextEventId(), status.st_dev, (tree / ("d" + std::to_string(i % 100)) / ("file" + std::to_string(i))).string(),
                       kFSEventStreamEventFlagItemCreated | kFSEventStreamEventFlagItemIsFile, CFAbsoluteTimeGetCurrent(),
                       static_cast<uint64_t>(i + 1000)});
  auto start = Clock::now();
  for (fsevents::StoredChange &change : changes) store->record(std::move(change));
  const double handOver = secondsSince(start);
  store->flush();
  const double written = secondsSince(start);
  std::printf("record %d changes: %.0f changes/s written (%.3f s); handing them over: %.0f ns each on the service thread\n",
              kChanges, kChanges / written, written, handOver * 1e9 / kChanges);

  start = Clock::now();
  const fsevents::ReplayPlan plan = planOf(*store, tree.string(), before);
  std::printf("replay plan of %zu stored events: %.3f s (target: at most 2 s)\n", plan.events.size(), secondsSince(start));
  store.reset();

  const fs::path folders = work / "folders";
  for (int i = 0; i < 500; ++i)
    for (int j = 0; j < 100; ++j) fs::create_directories(folders / ("d" + std::to_string(i)) / ("e" + std::to_string(j)));
  const double watch = watchTree(folders.string());
  start = Clock::now();
  const std::vector<fsevents::TreeEntry> entries = fsevents::walkTree(folders.string(), folders.string());
  const double walk = secondsSince(start);
  store = std::make_unique<fsevents::EventStore>(storeFolder.string());
  start = Clock::now();
  store->snapshot(folders.string());
  store.reset();  // waits for the snapshot to be written
  const double snapshot = secondsSince(start);
  std::printf("snapshot of %zu folders: %.3f s (walk alone %.3f s); inotify watching the same tree: %.3f s\n",
              entries.size(), snapshot, walk, watch);
  fs::remove_all(work);
  return 0;
}

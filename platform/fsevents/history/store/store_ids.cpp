#include "store_ids.h"

#include <dirent.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <vector>

#include "device_store.h"
#include "event_ids.h"
#include "log_line.h"
#include "shared_ids.h"
#include "store_location.h"

namespace fsevents {
namespace {

std::vector<std::string> storeFiles(const std::string &folder) {
  std::vector<std::string> files;
  DIR *dir = opendir(folder.c_str());
  if (dir == nullptr) return files;
  while (const dirent *entry = readdir(dir)) {
    const std::string name = entry->d_name;
    const std::string suffix = ".sqlite";
    if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
      files.push_back(folder + "/" + name);
  }
  closedir(dir);
  return files;
}

// The counters mapped so far, by folder. Never unmapped: a thread may be taking an id from one
// while the process moves to another folder's.
struct Counters {
  std::mutex mutex;
  std::map<std::string, SharedIds *> byFolder;
  std::string inUse;
};

Counters &counters() {
  static Counters &mapped = *new Counters;
  return mapped;
}

}  // namespace

bool useStoreEventIds(const std::string &folder) {
  // A later process starts above every id an earlier one stored, whatever the clock says. On the
  // caller's thread: SQLite's check of every page is the writer's, when it opens the store.
  FSEventStreamEventId floor = clockEventId();
  for (const std::string &file : storeFiles(folder)) {
    try {
      const FSEventStreamEventId highest = DeviceStore(file, clockEventId(), false).highestId();
      // Negative when read as SQLite holds it, or past any clock: no id a store of ours wrote.
      if (highest > kMostSharedId)
        logLine("event store %s holds ids no store can keep; they are not followed", file.c_str());
      else
        floor = std::max(floor, highest);
    } catch (const std::exception &error) {
      logLine("event store %s cannot be read (%s); its history is not available", file.c_str(), error.what());
    }
  }
  raiseEventIds(floor);
  Counters &all = counters();
  std::lock_guard<std::mutex> lock(all.mutex);
  SharedIds *&shared = all.byFolder[folder];
  if (shared == nullptr) {
    try {
      shared = new SharedIds(folder);
    } catch (const std::exception &error) {
      // Ids of a counter of its own would interleave with another recorder's: a replay from the
      // higher one's id would miss the other's later changes without a word.
      tellOnce(std::string("event store off: its event ids cannot be shared with the other processes that record "
                           "there (") +
               error.what() + "); history will not outlive this process");
      all.byFolder.erase(folder);
      return false;
    }
  }
  useSharedEventIds(shared->counter());
  all.inUse = folder;
  return true;
}

bool storeEventIdsStillShared(const std::string &folder) {
  Counters &all = counters();
  std::lock_guard<std::mutex> lock(all.mutex);
  auto found = all.byFolder.find(folder);
  return found != all.byFolder.end() && found->second->stillShared();
}

bool usesStoreEventIds(const std::string &folder) {
  Counters &all = counters();
  std::lock_guard<std::mutex> lock(all.mutex);
  return all.inUse == folder;
}

}  // namespace fsevents

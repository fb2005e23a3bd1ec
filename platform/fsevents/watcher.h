// The tree of watched folders: turns inotify records into item changes, keeps a watch on every
// folder of every root (watch first, then list, so nothing created in between is missed),
// pairs renames by cookie and moves folder paths with them, and watches the folders above each
// root so that a root appearing, going or moving is noticed.
#ifndef FSEVENTS_STANDIN_WATCHER_H
#define FSEVENTS_STANDIN_WATCHER_H

#include <sys/stat.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "interest.h"
#include "kernel.h"
#include "records.h"
#include "watch_sink.h"

namespace fsevents {

class Watcher {
 public:
  using Clock = std::chrono::steady_clock;

  Watcher(Kernel &kernel, WatchSink &sink) : kernel_(kernel), sink_(sink) {}

  // Adds and removes watches until they match `interest`; reports nothing for what exists.
  void watch(const Interest &interest);
  // The errno of the last failed attempt to watch the folder, 0 if none.
  int errorAt(const std::string &folder) const;

  void process(const char *bytes, size_t size);
  // A drain of the kernel queue ended; `flushing`: someone waits for everything to be handled.
  void drained(Clock::time_point now, bool flushing);
  // Settles a rename whose other half did not come in time.
  void tick(Clock::time_point now);
  std::optional<Clock::time_point> deadline() const;
  // After a loss every watch may be stale: drops them all and watches afresh.
  void rebuild();

 private:
  struct Folder {
    int wd;
    uint32_t mask;
    dev_t device;
    ino_t inode;
    // Its contents were listed once its watch existed: from then on its records tell of every
    // folder created in it.
    bool listed = false;
  };
  // A rename's first half, waiting for its second.
  struct PendingMove {
    std::string from;
    bool isDir;
    uint32_t cookie;
    std::optional<Clock::time_point> drainedAt;
  };

  uint32_t maskFor(const std::string &folder, dev_t device) const;
  void watchFrom(const std::string &folder, bool report);
  void listTree(const std::string &folder, bool report);
  // Lists the folder's subfolders for the walk of watch(): a folder it has no watch for yet is
  // new since the listing, its records still on their way, so its contents are reported.
  void revisit(const std::string &folder);
  std::vector<std::pair<std::string, bool>> children(const std::string &folder);
  bool ensureWatch(const std::string &folder, uint32_t mask, const struct stat &status);
  void rewatch(const std::string &folder, uint32_t mask);
  void failed(const std::string &folder, int error);
  void unwatch(const std::string &folder);
  void forget(int wd);
  std::vector<std::string> foldersAtOrUnder(const std::string &path) const;
  void removeSubtree(const std::string &path);
  void moveSubtree(const std::string &from, const std::string &to);

  void handle(const Record &record);
  void handleSelf(const std::string &folder, uint32_t mask);
  void appeared(const std::string &path, bool isDir, FSEventStreamEventFlags how);
  void vanished(const std::string &path, bool isDir, FSEventStreamEventFlags how);
  void movedWithin(const std::string &from, const std::string &to, bool isDir);
  void resolveMove();
  void emit(const std::string &path, FSEventStreamEventFlags how, bool isDir, bool exists);

  Kernel &kernel_;
  WatchSink &sink_;
  Interest interest_;
  // Ordered, so a folder's subtree is one range.
  std::map<std::string, Folder> folders_;
  // The key of the folder's entry in folders_ (map entries never move), so a path is held once.
  std::unordered_map<int, const std::string *> pathOf_;
  std::unordered_map<std::string, int> errors_;
  std::optional<PendingMove> move_;
  bool warnedWatchLimit_ = false;
};

}  // namespace fsevents

#endif

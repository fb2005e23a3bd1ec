// What the parts of the fanotify source share: the group, the sink, the roots, the file systems
// marked, the folders known by handle and the links seen, and what a drain flagged for a scan.
#ifndef FSEVENTS_STANDIN_FANOTIFY_STATE_H
#define FSEVENTS_STANDIN_FANOTIFY_STATE_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "fanotify_kernel.h"
#include "handle_paths.h"
#include "interest.h"
#include "marked_file_systems.h"
#include "merged_renames.h"
#include "quiet_folders.h"
#include "symlink_scan.h"
#include "watch_sink.h"

namespace fsevents {

// What the source did, for tests and benchmarks.
struct FanotifyCounters {
  uint64_t events = 0;
  // Events dropped because their folder lies outside every root, before a path was made.
  uint64_t droppedOutside = 0;
  // Paths made from a folder's path and an entry name.
  uint64_t pathsMade = 0;
  // Folders outside every root made quiet, so far.
  uint64_t quieted = 0;
  // Folder handles opened to learn their paths.
  uint64_t handlesOpened = 0;
  uint64_t malformed = 0;
};

struct FanotifyState {
  FanotifyState(FanotifyKernel &kernel, WatchSink &sink);

  // Where a folder at `path` on `device` stands to the roots; nothing when it is outside them all.
  std::optional<KnownFolder> factsOf(const std::string &path, dev_t device) const;
  // Gives the folders at or under `path` their facts anew; those now outside are forgotten.
  void reviseUnder(const std::string &path);
  void reviseAt(const std::string &path);
  // The folder is at `path` now: known there, or known to be outside.
  void placeFolder(const std::string &key, const std::string &path, dev_t device);
  // Asks the sink once per drain to scan `folder`.
  void flag(const std::string &folder);
  std::string made(const std::string &folder, std::string_view name);

  FanotifyKernel &kernel;
  WatchSink &sink;
  int fd = -1;
  Interest interest;
  bool fileIdsWanted = false;
  MarkedFileSystems fileSystems;
  QuietFolders quiet;
  HandlePaths folders;
  MergedRenames merged;
  // Non-folders seen as symbolic links, so that their removal says so: those made or met since
  // the mark, and those its scan found under the roots.
  std::unordered_set<std::string> symlinks;
  SymlinkScan symlinkScan;
  // The folders already flagged in this drain.
  std::unordered_set<std::string> flagged;
  FanotifyCounters counters;

 private:
  bool reviseFolder(const std::string &path, KnownFolder &folder) const;
};

}  // namespace fsevents

#endif

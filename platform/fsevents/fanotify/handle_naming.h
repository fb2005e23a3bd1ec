// Folder handles turned into paths: looked up among the folders known, else named as they are
// now and carried back through the run of events being handled to where each event was written.
// A folder that cannot be named is awaited, never guessed at.
#ifndef FSEVENTS_STANDIN_HANDLE_NAMING_H
#define FSEVENTS_STANDIN_HANDLE_NAMING_H

#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "awaited_folders.h"
#include "fanotify_state.h"
#include "file_handles.h"

namespace fsevents {

class FanotifyDrain;

// A folder handle looked up: known (path and facts), outside every root, or unplaced (gone, or
// no path to be had); `key` is the handle's.
struct NamedFolder {
  MarkedFileSystem *fileSystem = nullptr;
  const std::string *path = nullptr;
  const KnownFolder *facts = nullptr;
  bool outside = false;
  std::string key;
  bool unplaced() const { return fileSystem != nullptr && path == nullptr && !outside; }
};

class HandleNaming {
 public:
  // A folder named for a run of events, to be known as such before the run is handled.
  struct Settlement {
    std::string key;
    MarkedFileSystem *fileSystem;
    FolderPlace place;
    // Somewhere now, but where it was when the run began is not known.
    bool pastUnknown = false;
  };

  HandleNaming(FanotifyState &state, FanotifyDrain &drain, AwaitedFolders &awaited)
      : state_(state), drain_(drain), awaited_(awaited) {}

  NamedFolder lookup(const FileHandle &handle);
  FolderPlace placeNow(MarkedFileSystem &fileSystem, const FileHandle &handle);
  // Names the folders that events [begin, end) name and that are not known yet, as each was when
  // the kernel wrote the events.
  std::vector<Settlement> placesBefore(const std::vector<FanotifyEvent> &events, size_t begin, size_t end);
  void settle(const Settlement &settlement);
  // The run of events being handled [.., end), and the one being handled now: a folder forgotten
  // in the middle of it is named as it was there.
  void beginRun(const std::vector<FanotifyEvent> &events, size_t end);
  void handling(size_t at) { runAt_ = at; }
  void endRun() { run_ = nullptr; }
  // The folder `key` cannot be named: it waits for its removal or move.
  void awaitUnplaced(const std::string &key, const MarkedFileSystem &fileSystem);
  void checkDoubts();
  // The outermost folder at or above `path` whose path is in doubt, if any.
  std::optional<std::string> doubtAbove(const std::string &path) const;
  void endRound() { unplaced_.clear(); }

 private:
  std::vector<Settlement> unknownIn(const std::vector<FanotifyEvent> &events, size_t begin, size_t end,
                                    std::unordered_set<std::string> &listed);
  void rewind(std::vector<Settlement> &unknown, std::unordered_set<std::string> &listed,
              const std::vector<FanotifyEvent> &events, size_t begin, size_t end);
  // `checking`: the settlement is a doubtful folder's own, named to end its doubt.
  void doubtNamesMovedSince(std::vector<Settlement> &settlements, const std::vector<FanotifyEvent> &events, size_t end,
                            bool checking = false);
  void checkDoubt(const std::string &key, std::string was);

  FanotifyState &state_;
  FanotifyDrain &drain_;
  AwaitedFolders &awaited_;
  // Per round: folders whose place could not be had.
  std::unordered_map<std::string, FolderPlace> unplaced_;
  const std::vector<FanotifyEvent> *run_ = nullptr;
  size_t runAt_ = 0;
  size_t runEnd_ = 0;
};

}  // namespace fsevents

#endif

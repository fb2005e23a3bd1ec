#include "handle_naming.h"

#include <linux/fanotify.h>

#include <array>
#include <unordered_set>

#include "fanotify_drain.h"
#include "folder_moves.h"
#include "folder_rewind.h"
#include "paths.h"

namespace fsevents {
namespace {

std::array<const NamedEntry *, 3> folderHandles(const FanotifyEvent &event) {
  return {event.entry ? &*event.entry : nullptr, event.from ? &*event.from : nullptr, event.to ? &*event.to : nullptr};
}

}  // namespace

NamedFolder HandleNaming::lookup(const FileHandle &handle) {
  NamedFolder folder;
  folder.fileSystem = state_.fileSystems.find(handle.fsid);
  if (folder.fileSystem == nullptr) return folder;
  folder.key = keyOf(handle);
  HandlePaths::Found found = state_.folders.find(folder.key);
  folder.outside = !found.path && state_.folders.isOutside(folder.key);
  if (!found.path && !folder.outside && !unplaced_.count(folder.key)) {
    // Not met by placesBefore(): a folder forgotten during the run. Named as it is now, and
    // carried back through the rest of the run.
    if (run_ == nullptr)
      settle({folder.key, folder.fileSystem, placeNow(*folder.fileSystem, handle)});
    else
      for (const Settlement &settlement : placesBefore(*run_, runAt_, runEnd_)) settle(settlement);
    found = state_.folders.find(folder.key);
    folder.outside = !found.path && state_.folders.isOutside(folder.key);
  }
  folder.path = found.path;
  folder.facts = found.folder;
  return folder;
}

FolderPlace HandleNaming::placeNow(MarkedFileSystem &fileSystem, const FileHandle &handle) {
  ++state_.counters.handlesOpened;
  const int mountFd = state_.fileSystems.mountFd(fileSystem);
  if (mountFd < 0) return {};
  FolderPlace place = placeOfFolder(mountFd, handle);
  if (place.inode != 0) fileSystem.inodes.learn(handle, place.inode);
  return place;
}

void HandleNaming::beginRun(const std::vector<FanotifyEvent> &events, size_t end) {
  run_ = &events;
  runEnd_ = end;
}

// Folders named as they are now, then carried back to the run's start through its own folder
// moves, so that each event is named as the folder was when the kernel wrote it.
std::vector<HandleNaming::Settlement> HandleNaming::placesBefore(const std::vector<FanotifyEvent> &events, size_t begin,
                                                                 size_t end) {
  std::unordered_set<std::string> listed;
  std::vector<Settlement> unknown = unknownIn(events, begin, end, listed);
  if (unknown.empty() || !movesFolders(events, begin, end)) return unknown;
  rewind(unknown, listed, events, begin, end);
  doubtNamesMovedSince(unknown, events, end);
  return unknown;
}

std::vector<HandleNaming::Settlement> HandleNaming::unknownIn(const std::vector<FanotifyEvent> &events, size_t begin,
                                                              size_t end, std::unordered_set<std::string> &listed) {
  std::unordered_set<std::string> madeInRun;
  for (size_t i = begin; i < end; ++i) {
    const FanotifyEvent &event = events[i];
    // A folder made in the run is placed by its own creation, which comes before any use.
    if ((event.mask & FAN_ONDIR) && (event.mask & FAN_CREATE) && event.item) madeInRun.insert(keyOf(*event.item));
  }
  std::vector<Settlement> unknown;
  std::string key;
  for (size_t i = begin; i < end; ++i)
    for (const NamedEntry *entry : folderHandles(events[i])) {
      if (entry == nullptr) continue;
      MarkedFileSystem *fileSystem = state_.fileSystems.find(entry->folder.fsid);
      if (fileSystem == nullptr) continue;
      writeHandleKey(key, entry->folder);
      if (state_.folders.find(key).path || state_.folders.isOutside(key) || madeInRun.count(key) ||
          !listed.insert(key).second)
        continue;
      unknown.push_back({key, fileSystem, placeNow(*fileSystem, entry->folder)});
    }
  return unknown;
}

// Every folder the run's moves and removals hang from, named now, known or not: the rewind needs
// one moment's names for all of them.
void HandleNaming::rewind(std::vector<Settlement> &unknown, std::unordered_set<std::string> &listed,
                          const std::vector<FanotifyEvent> &events, size_t begin, size_t end) {
  HandlePaths now;
  for (const Settlement &folder : unknown)
    if (folder.place.state == FolderPlace::kFound) now.place(folder.key, folder.place.path, {});
  for (size_t i = begin; i < end; ++i) {
    const FanotifyEvent &event = events[i];
    if (!movesFolders(events, i, i + 1)) continue;
    for (const NamedEntry *entry : folderHandles(event)) {
      if (entry == nullptr) continue;
      MarkedFileSystem *fileSystem = state_.fileSystems.find(entry->folder.fsid);
      std::string key = keyOf(entry->folder);
      if (fileSystem == nullptr || listed.count(key)) continue;
      listed.insert(key);
      FolderPlace place = placeNow(*fileSystem, entry->folder);
      if (place.state == FolderPlace::kFound) now.place(key, place.path, {});
    }
  }
  rewindFolders(now, events, begin, end);
  for (Settlement &folder : unknown) {
    HandlePaths::Found then = now.find(folder.key);
    if (then.path) {
      folder.place.state = FolderPlace::kFound;
      folder.place.path = *then.path;
    } else if (folder.place.state == FolderPlace::kFound) {
      // It is somewhere now, but where it was is not known: no guess.
      folder.pastUnknown = true;
    }
  }
}

// Folders were named when they were looked up, and carried back through the run; a folder above
// one may have moved between the run's end and the naming, in events read after the run (or not
// read yet). Whichever folder then moved had, at the naming, one of the names those events give
// it: a named path that holds none of them was the path at the run's end too. One that holds one
// is not guessed at.
void HandleNaming::doubtNamesMovedSince(std::vector<Settlement> &settlements, const std::vector<FanotifyEvent> &events,
                                        size_t end, bool checking) {
  bool named = false;
  for (const Settlement &settlement : settlements) named |= settlement.place.state == FolderPlace::kFound;
  if (!named) return;
  drain_.pullGroup();
  std::vector<FolderName> moved;
  addMovedNames(events, end, events.size(), moved);
  drain_.addMovedAhead(moved);
  std::vector<std::string_view> names;
  // Moves in folders known to lie outside every root (other programs' work) move no folder of ours.
  for (const FolderName &folder : moved)
    if (!state_.folders.isOutside(folder.first)) names.push_back(folder.second);
  // A folder in doubt may have been renamed by a rename the kernel merged into one read earlier:
  // carrying names back from now does not undo that one.
  std::vector<std::string> doubtful;
  if (!checking)
    state_.merged.forEachDoubtful([&](const std::string &, const std::vector<std::string> &given) {
      doubtful.insert(doubtful.end(), given.begin(), given.end());
    });
  names.insert(names.end(), doubtful.begin(), doubtful.end());
  if (names.empty()) return;
  for (Settlement &settlement : settlements)
    if (settlement.place.state == FolderPlace::kFound && !settlement.pastUnknown &&
        hasComponentIn(settlement.place.path, names))
      settlement.pastUnknown = true;
}

void HandleNaming::settle(const Settlement &settlement) {
  const std::string &key = settlement.key;
  const FolderPlace &place = settlement.place;
  if (settlement.pastUnknown) {
    // Where it was is not known. Outside every root where it is told to be, it is flagged by its
    // parent there, which no root covers; else the roots on its file system are to be scanned.
    const bool outside = !state_.interest.isAtOrUnderRoot(place.path) && !state_.interest.isAboveRoot(place.path);
    unplaced_[key] = FolderPlace{FolderPlace::kUnplaced, outside ? place.path : std::string(), 0};
    return;
  }
  switch (place.state) {
    case FolderPlace::kFound:
      state_.placeFolder(key, place.path, settlement.fileSystem->device);
      break;
    case FolderPlace::kElsewhere:
      state_.folders.markOutside(key);
      break;
    case FolderPlace::kUnplaced:
      unplaced_[key] = place;
      break;
  }
}

void HandleNaming::awaitUnplaced(const std::string &key, const MarkedFileSystem &fileSystem) {
  awaited_.await(key, fileSystem.fsid, unplaced_[key].path, drain_.queuedBytes(), drain_.round());
}

// A doubtful folder whose merged renames have all been read is named as it is now; when no
// folder that might lie above it moved since this round's events, that is where they leave it,
// and its subfolders are carried there.
void HandleNaming::checkDoubts() {
  state_.merged.passed(drain_.streamEnd());
  for (const std::string &key : state_.merged.checkable(drain_.streamEnd())) {
    HandlePaths::Found known = state_.folders.find(key);
    if (known.path)
      checkDoubt(key, *known.path);
    else
      state_.merged.settled(key);
  }
}

void HandleNaming::checkDoubt(const std::string &key, const std::string was) {
  const FileHandle handle = handleOfKey(key);
  MarkedFileSystem *fileSystem = state_.fileSystems.find(handle.fsid);
  if (fileSystem == nullptr) return;
  std::vector<Settlement> now{{key, fileSystem, placeNow(*fileSystem, handle)}};
  doubtNamesMovedSince(now, {}, 0, true);
  if (now[0].pastUnknown || now[0].place.state == FolderPlace::kUnplaced) return;
  if (now[0].place.state == FolderPlace::kFound) {
    state_.folders.rebase(was, now[0].place.path);
    state_.reviseUnder(now[0].place.path);
  } else {
    state_.folders.markOutsideAtOrUnder(was);
  }
  state_.merged.settled(key);
}

// The path passes through a doubtful folder's parent and then any of the names its renames gave
// it (a folder named since, from the kernel, may hang from a name other than the one the events
// left it with).
std::optional<std::string> HandleNaming::doubtAbove(const std::string &path) const {
  std::optional<std::string> outermost;
  state_.merged.forEachDoubtful([&](const std::string &key, const std::vector<std::string> &names) {
    HandlePaths::Found found = state_.folders.find(key);
    if (!found.path || (outermost && found.path->size() >= outermost->size())) return;
    const std::string parent = parentOf(*found.path);
    for (const std::string &name : names)
      if (isAtOrUnder(path, join(parent, name))) outermost = join(parent, name);
  });
  return outermost;
}

}  // namespace fsevents

#include "handle_naming.h"

#include <linux/fanotify.h>

#include <algorithm>
#include <array>
#include <optional>
#include <unordered_set>

#include "fanotify_drain.h"
#include "folder_moves.h"
#include "folder_rewind.h"
#include "paths.h"

namespace fsevents {
namespace {

// Carrying names back through the events read ahead copies and parses them, and names the folders
// their moves hang from: past these, the folder's earlier place is not guessed at.
constexpr size_t kMostAheadCarried = 1024 * 1024;
constexpr size_t kMostFoldersNamed = 64;
constexpr int kCarryAttempts = 3;

std::array<const NamedEntry *, 3> folderHandles(const FanotifyEvent &event) {
  return {event.entry ? &*event.entry : nullptr, event.from ? &*event.from : nullptr, event.to ? &*event.to : nullptr};
}

bool anyHasComponentIn(const std::vector<HandleNaming::Settlement> &settlements,
                       const std::vector<std::string_view> &names) {
  return std::any_of(settlements.begin(), settlements.end(), [&](const HandleNaming::Settlement &settlement) {
    return settlement.place.state == FolderPlace::kFound && hasComponentIn(settlement.place.path, names);
  });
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

// Folders named as they are now, then carried back to the run's start through the folder moves
// since, so that each event is named as the folder was when the kernel wrote it: the run's own
// moves, and when a folder above one named may have moved after the run (in events read after it,
// or read ahead), those too.
std::vector<HandleNaming::Settlement> HandleNaming::placesBefore(const std::vector<FanotifyEvent> &events, size_t begin,
                                                                 size_t end) {
  std::unordered_set<std::string> listed;
  std::vector<Settlement> unknown = unknownIn(events, begin, end, listed);
  if (unknown.empty()) return unknown;
  if (movedSince(unknown, events, end))
    carryBackThroughAhead(unknown, events, begin);
  else if (movesFolders(events, begin, end))
    rewind(unknown, listed, events, begin, end);
  doubtMerged(unknown);
  return unknown;
}

// Whether a folder that moved in the events after the run's end (those read since included) had,
// by its moving, a name on the path of a folder named now.
bool HandleNaming::movedSince(const std::vector<Settlement> &named, const std::vector<FanotifyEvent> &events,
                              size_t end) {
  if (std::none_of(named.begin(), named.end(),
                   [](const Settlement &folder) { return folder.place.state == FolderPlace::kFound; }))
    return false;
  drain_.pullGroup();
  std::vector<FolderName> moved;
  addMovedNames(events, end, events.size(), moved);
  drain_.addMovedAhead(moved);
  return anyHasComponentIn(named, movedNames(moved));
}

std::vector<std::string_view> HandleNaming::movedNames(const std::vector<FolderName> &moved) const {
  std::vector<std::string_view> names;
  // Moves in folders known to lie outside every root (other programs' work) move no folder of ours.
  for (const FolderName &folder : moved)
    if (!state_.folders.isOutside(folder.first)) names.push_back(folder.second);
  return names;
}

// Names every folder named and every folder that the moves from the run's start on hang from at
// one moment, and carries them back from there through all those moves. Moves that come while
// they are named may have been seen by some namings and not others: the naming is done again with
// them, a few times at most; a folder still in doubt then is not guessed at.
void HandleNaming::carryBackThroughAhead(std::vector<Settlement> &unknown, const std::vector<FanotifyEvent> &events,
                                         size_t begin) {
  std::optional<std::string> ahead = drain_.bytesAhead(kMostAheadCarried);
  for (int attempt = 0; ahead && attempt < kCarryAttempts; ++attempt) {
    const ParsedEvents later = parseFanotifyEvents(ahead->data(), ahead->size());
    std::vector<FanotifyEvent> span(events.begin() + static_cast<std::ptrdiff_t>(begin), events.end());
    span.insert(span.end(), later.events.begin(), later.events.end());
    HandlePaths now;
    if (!nameAtOnce(unknown, span, now)) break;
    drain_.pullGroup();
    std::optional<std::string> since = drain_.bytesAhead(kMostAheadCarried);
    // What was read ahead was let go meanwhile, or grew past the bound.
    if (!since || since->size() < ahead->size()) break;
    std::vector<FolderName> moved;
    const ParsedEvents newer = parseFanotifyEvents(since->data() + ahead->size(), since->size() - ahead->size());
    addMovedNames(newer.events, 0, newer.events.size(), moved);
    ahead = std::move(since);
    if (anyHasComponentIn(unknown, movedNames(moved))) continue;
    rewindFolders(now, span, 0, span.size());
    for (Settlement &folder : unknown) placeFrom(now, folder);
    return;
  }
  for (Settlement &folder : unknown) folder.pastUnknown |= folder.place.state == FolderPlace::kFound;
}

// The folders in `unknown`, and every folder that the moves in `span` hang from, named now into
// `now`; false when there are too many to name.
bool HandleNaming::nameAtOnce(std::vector<Settlement> &unknown, const std::vector<FanotifyEvent> &span,
                              HandlePaths &now) {
  std::unordered_set<std::string> named;
  for (Settlement &folder : unknown) {
    folder.place = placeNow(*folder.fileSystem, handleOfKey(folder.key));
    if (folder.place.state == FolderPlace::kFound) now.place(folder.key, folder.place.path, {});
    named.insert(folder.key);
  }
  for (size_t i = 0; i < span.size(); ++i) {
    if (!movesFolders(span, i, i + 1)) continue;
    for (const NamedEntry *entry : folderHandles(span[i])) {
      if (entry == nullptr) continue;
      std::string key = keyOf(entry->folder);
      MarkedFileSystem *fileSystem = state_.fileSystems.find(entry->folder.fsid);
      if (fileSystem == nullptr || !named.insert(key).second) continue;
      if (named.size() > kMostFoldersNamed) return false;
      FolderPlace place = placeNow(*fileSystem, entry->folder);
      if (place.state == FolderPlace::kFound) now.place(key, place.path, {});
    }
  }
  return true;
}

void HandleNaming::placeFrom(const HandlePaths &then, Settlement &folder) {
  HandlePaths::Found found = then.find(folder.key);
  if (found.path) {
    folder.place.state = FolderPlace::kFound;
    folder.place.path = *found.path;
  } else if (folder.place.state == FolderPlace::kFound) {
    // It is somewhere now, but where it was is not known: no guess.
    folder.pastUnknown = true;
  }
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
  for (Settlement &folder : unknown) placeFrom(now, folder);
}

// A folder in doubt may have been renamed by a rename the kernel merged into one read earlier:
// carrying names back from now does not undo that one. A folder named whose path passes through
// one of the names a doubtful folder had is not guessed at.
void HandleNaming::doubtMerged(std::vector<Settlement> &settlements) const {
  std::vector<std::string> doubtful;
  state_.merged.forEachDoubtful([&](const std::string &, const std::vector<std::string> &given) {
    doubtful.insert(doubtful.end(), given.begin(), given.end());
  });
  if (doubtful.empty()) return;
  const std::vector<std::string_view> names(doubtful.begin(), doubtful.end());
  for (Settlement &settlement : settlements)
    if (settlement.place.state == FolderPlace::kFound && hasComponentIn(settlement.place.path, names))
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
  // Named while a folder above it may have moved since: checked again after those moves.
  if (movedSince(now, {}, 0) || now[0].place.state == FolderPlace::kUnplaced) return;
  // Found elsewhere than its renames left it: the kernel merged one away. The folder that holds it
  // now, named by the kernel, is to be scanned (where the renames left it may be no path at all).
  if (now[0].place.state == FolderPlace::kFound) {
    if (now[0].place.path != was) state_.flagParentOf(now[0].place.path);
    state_.folders.rebase(was, now[0].place.path);
    state_.reviseUnder(now[0].place.path);
  } else {
    // Moved out of the mount unseen: no path of now to name, so the folder it was last told in.
    state_.flagParentOf(was);
    state_.folders.markOutsideAtOrUnder(was);
  }
  state_.merged.settled(key);
}

bool HandleNaming::wasJustAt(const std::string &key, const std::string &path) {
  const FileHandle handle = handleOfKey(key);
  MarkedFileSystem *fileSystem = state_.fileSystems.find(handle.fsid);
  if (fileSystem == nullptr || run_ == nullptr) return false;
  drain_.pullGroup();
  std::vector<Settlement> folder{{key, fileSystem, {}, false}};
  carryBackThroughAhead(folder, *run_, runAt_ + 1);
  return !folder[0].pastUnknown && folder[0].place.state == FolderPlace::kFound && folder[0].place.path == path;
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

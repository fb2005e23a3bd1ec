#include "event_meaning.h"

#include <fcntl.h>
#include <linux/fanotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "fanotify_drain.h"
#include "paths.h"

namespace fsevents {
namespace {

FSEventStreamEventFlags itemFlags(uint64_t mask) {
  FSEventStreamEventFlags flags = 0;
  if (mask & FAN_CREATE) flags |= kFSEventStreamEventFlagItemCreated;
  if (mask & FAN_DELETE) flags |= kFSEventStreamEventFlagItemRemoved;
  if (mask & FAN_MODIFY) flags |= kFSEventStreamEventFlagItemModified;
  if (mask & FAN_ATTRIB) flags |= kFSEventStreamEventFlagItemInodeMetaMod;
  return flags;
}

FSEventStreamEventFlags typeOf(const struct stat &status) {
  if (S_ISDIR(status.st_mode)) return kFSEventStreamEventFlagItemIsDir;
  if (S_ISLNK(status.st_mode)) return kFSEventStreamEventFlagItemIsSymlink;
  return kFSEventStreamEventFlagItemIsFile | (status.st_nlink > 1 ? kFSEventStreamEventFlagItemIsHardlink : 0);
}

bool isStep(const KnownFolder &folder, std::string_view name) {
  return std::find(folder.steps.begin(), folder.steps.end(), name) != folder.steps.end();
}

bool onlyWritten(uint64_t mask) { return (mask & (FAN_CREATE | FAN_DELETE | FAN_ATTRIB | FAN_MODIFY)) == FAN_MODIFY; }

}  // namespace

void EventMeaning::handle(const FanotifyEvent &event, const FanotifyEvent *after, size_t following) {
  if ((event.mask & (FAN_DELETE | FAN_ATTRIB | FAN_MODIFY | FAN_RENAME)) != FAN_MODIFY) lastWritten_.clear();
  if ((event.mask & FAN_RENAME) && event.from && event.to)
    renamed(event, replacedBy(event, after, following));
  else if (event.entry)
    named(event);
  // Else an item without its folder: its link count changed, which names no path.
}

void EventMeaning::endRound() {
  for (const std::string &key : madeAndGone_) {
    HandlePaths::Found gone = state_.folders.find(key);
    if (gone.path) state_.folders.forgetAtOrUnder(std::string(*gone.path));
    state_.folders.forget(key);
  }
  madeAndGone_.clear();
  lastWritten_.clear();
}

void EventMeaning::clear() {
  moved_.clear();
  madeAndGone_.clear();
}

void EventMeaning::named(const FanotifyEvent &event) {
  const NamedEntry &entry = *event.entry;
  const NamedFolder folder = naming_.lookup(entry.folder);
  if (folder.fileSystem == nullptr) return;
  Reshape shape{};
  shape.isDir = event.mask & FAN_ONDIR;
  shape.created = event.mask & FAN_CREATE;
  shape.removed = event.mask & FAN_DELETE;
  shape.reshapes = shape.isDir && event.item && (shape.created || shape.removed);
  // The common case first, and with nothing made: a change in a folder outside every root.
  if (folder.outside && !shape.reshapes) return quieten(folder, entry.folder);
  const std::string itemKey = event.item ? keyOf(*event.item) : std::string();
  if (!folder.path && !folder.outside) return holdInUnplaced(event, folder, shape, itemKey);
  if (folder.outside) return droppedOutside(shape, itemKey);
  if (entry.name == ".") {
    // The folder's own attributes.
    if (!folder.facts->inTree) return droppedOutside(shape, itemKey);
    const std::string path = *folder.path;
    const Item item = itemAt(folder, entry.folder, &path, true, true);
    emit(path, meaningOf(event.mask, item, path), item, event.pid);
    return;
  }
  const bool reported = folder.facts->inTree || isStep(*folder.facts, entry.name);
  // Folders made or removed under a root but excluded are followed, for the paths below them.
  if (!reported && !(shape.reshapes && folder.facts->covered)) return droppedOutside(shape, itemKey);
  const std::string path = state_.made(*folder.path, entry.name);
  const dev_t device = folder.fileSystem->device;
  if (shape.reshapes && shape.removed) handleHeld(awaited_.removed(itemKey, *folder.path, entry.name));
  if (reported) reportNamed(event, folder, shape, path);
  reshaped(shape, itemKey, path, device);
}

void EventMeaning::quieten(const NamedFolder &folder, const FileHandle &handle) {
  ++state_.counters.droppedOutside;
  if (!state_.quiet.droppedEnough(folder.key)) return;
  const size_t quiet = state_.quiet.quietCount();
  state_.quiet.quieten(handle, state_.fileSystems.mountFd(*folder.fileSystem));
  state_.counters.quieted += state_.quiet.quietCount() - quiet;
}

// A folder made, or awaited, inside one itself unplaced: the outer one's flag covers it.
void EventMeaning::holdInUnplaced(const FanotifyEvent &event, const NamedFolder &folder, const Reshape &shape,
                                  const std::string &itemKey) {
  if (shape.reshapes && shape.created) awaited_.madeInside(itemKey);
  if (shape.reshapes && shape.removed && awaited_.has(itemKey)) {
    // Its events go with the outer one's, before its removal.
    const std::string inner = awaited_.takeInner(itemKey);
    naming_.awaitUnplaced(folder.key, *folder.fileSystem);
    awaited_.holdAll(folder.key, inner);
  }
  naming_.awaitUnplaced(folder.key, *folder.fileSystem);
  awaited_.hold(folder.key, event);
}

void EventMeaning::droppedOutside(const Reshape &shape, const std::string &itemKey) {
  ++state_.counters.droppedOutside;
  if (shape.reshapes && shape.removed && !shape.created)
    state_.folders.forget(itemKey);
  else if (shape.reshapes)
    state_.folders.markOutside(itemKey);
  if (shape.reshapes && shape.created && shape.removed) madeAndGone_.push_back(itemKey);
  if (shape.reshapes && shape.removed) awaited_.seen(itemKey, std::nullopt);
}

void EventMeaning::reportNamed(const FanotifyEvent &event, const NamedFolder &folder, const Reshape &shape,
                               const std::string &path) {
  if ((shape.created || shape.removed) && state_.interest.leadsToRoot(path)) state_.sink.rootChanged(path);
  const Item item = onlyWritten(event.mask) && !shape.isDir
                        ? writtenItem(folder, event.item, path)
                        : itemAt(folder, event.item, &path, shape.isDir, !shape.removed);
  emit(path, meaningOf(event.mask, item, path), item, event.pid);
}

// What a folder made or removed, or an item removed, leaves known.
void EventMeaning::reshaped(const Reshape &shape, const std::string &itemKey, const std::string &path, dev_t device) {
  if (shape.reshapes && shape.created) state_.placeFolder(itemKey, path, device);
  if (shape.reshapes && shape.created && shape.removed) {
    madeAndGone_.push_back(itemKey);
  } else if (shape.reshapes && shape.removed) {
    state_.folders.forgetAtOrUnder(path);
    state_.folders.forget(itemKey);
  }
  if (shape.removed) moved_.erase(itemKey);
  if (shape.reshapes && shape.removed) state_.merged.forget(itemKey);
  if (shape.removed && !shape.isDir) state_.symlinks.erase(itemKey);
}

void EventMeaning::handleHeld(const std::string &events) {
  if (events.empty()) return;
  ParsedEvents held = parseFanotifyEvents(events.data(), events.size());
  for (const FanotifyEvent &event : held.events) handle(event, nullptr, 0);
}

// A rename onto an item drops that item's link count in the same call, which the kernel tells
// right after the rename as an attribute change of that item alone: the renaming process's next
// event.
const FileHandle *EventMeaning::replacedBy(const FanotifyEvent &rename, const FanotifyEvent *after, size_t following) {
  const FanotifyEvent *next =
      std::find_if(after, after + following, [&](const FanotifyEvent &event) { return event.pid == rename.pid; });
  if (next == after + following || !(next->mask & FAN_ATTRIB) || next->entry || !next->item || !rename.item ||
      (next->mask & FAN_ONDIR) != (rename.mask & FAN_ONDIR))
    return nullptr;
  if (next->item->fsid == rename.item->fsid && next->item->type == rename.item->type &&
      next->item->bytes == rename.item->bytes)
    return nullptr;
  return &*next->item;
}

// One side's path, when it is under or on the way to a root (or, for a folder, under a root at
// all, so that the paths below it are kept); `reported` says whether its change is reported.
std::optional<std::string> EventMeaning::sideOf(const NamedEntry &entry, bool isDir, NamedFolder &folder,
                                                bool &reported) {
  folder = naming_.lookup(entry.folder);
  if (folder.fileSystem == nullptr) return std::nullopt;
  if (!folder.path) {
    if (!folder.outside) {
      naming_.awaitUnplaced(folder.key, *folder.fileSystem);
      // A rename is not kept (its other side may be told elsewhere): the folder is scanned.
      awaited_.letGoOfHeld(folder.key);
    }
    return std::nullopt;
  }
  reported = folder.facts->inTree || isStep(*folder.facts, entry.name);
  if (!reported && !(isDir && folder.facts->covered)) return std::nullopt;
  return state_.made(*folder.path, entry.name);
}

void EventMeaning::renamed(const FanotifyEvent &event, const FileHandle *replaced) {
  const bool isDir = event.mask & FAN_ONDIR;
  NamedFolder from, to;
  bool fromReported = false, toReported = false;
  // Each side's path is copied out before the other's lookup may change what is known.
  const std::optional<std::string> oldPath = sideOf(*event.from, isDir, from, fromReported);
  const std::optional<std::string> newPath = sideOf(*event.to, isDir, to, toReported);
  if (to.fileSystem == nullptr) return;
  const bool folderMoved = isDir && event.item;
  const std::string itemKey = folderMoved ? keyOf(*event.item) : std::string();
  if (folderMoved) movedAcrossUnplaced(event, from, to, itemKey, oldPath, newPath);
  if (!oldPath && !newPath) {
    ++state_.counters.droppedOutside;
    if (folderMoved) movedOutOfSight(to, itemKey);
    return;
  }
  if (event.item) noteMove(event, *to.fileSystem, oldPath, newPath);
  if (oldPath && state_.interest.leadsToRoot(*oldPath)) state_.sink.rootChanged(*oldPath);
  if (newPath && state_.interest.leadsToRoot(*newPath)) state_.sink.rootChanged(*newPath);
  // Both halves are the one item: its type is read where it is now.
  const Item item = itemAt(to, event.item, newPath ? &*newPath : nullptr, isDir, true);
  // The two places are the event's own: only the folders that hold them can be in doubt.
  if (oldPath && fromReported) emit(*oldPath, kFSEventStreamEventFlagItemRenamed, item, event.pid, true);
  if (newPath && toReported && replaced)
    emit(*newPath, kFSEventStreamEventFlagItemRenamed, goneItem(to, *replaced, isDir), event.pid, true);
  if (newPath && toReported) emit(*newPath, kFSEventStreamEventFlagItemRenamed, item, event.pid, true);
  if (!folderMoved) return;
  moveFolder(event, to, oldPath, newPath);
  const std::pair<uint64_t, uint64_t> place = drain_.placeInStream(event);
  state_.merged.renamed(itemKey, {keyOf(event.from->folder), std::string(event.from->name)},
                        {keyOf(event.to->folder), std::string(event.to->name)}, place.first, place.second);
}

void EventMeaning::movedAcrossUnplaced(const FanotifyEvent &event, const NamedFolder &from, const NamedFolder &to,
                                       const std::string &itemKey, const std::optional<std::string> &oldPath,
                                       const std::optional<std::string> &newPath) {
  if (awaited_.has(itemKey)) {
    // Gone before it was named, and moved before it went: its events were in either place.
    if (oldPath) awaited_.seen(itemKey, parentOf(*oldPath));
    if (newPath && state_.interest.isAtOrUnderRoot(parentOf(*newPath))) state_.flag(parentOf(*newPath));
    awaited_.erase(itemKey);
  }
  if (from.unplaced() || to.unplaced()) {
    // Moved from or to a folder that cannot be named: a folder known below it, wherever that
    // is, passes through one of its two names; and it may have taken outside folders inside.
    state_.folders.forgetThrough({event.from->name, event.to->name});
    if (to.unplaced()) state_.folders.forgetOutside();
  }
}

// A folder known to the source moved where it cannot be followed: nothing known below it keeps
// its path.
void EventMeaning::movedOutOfSight(const NamedFolder &to, const std::string &itemKey) {
  if (to.outside)
    state_.folders.markOutsideWithin(itemKey);
  else
    state_.folders.forgetWithin(itemKey);
}

void EventMeaning::moveFolder(const FanotifyEvent &event, const NamedFolder &to, const std::optional<std::string> &from,
                              const std::optional<std::string> &destination) {
  const std::string itemKey = keyOf(*event.item);
  const dev_t device = to.fileSystem->device;
  if (from && destination) {
    // Its subfolders hang from where it was known to be, which a merged rename can have made
    // other than where the event takes it from.
    HandlePaths::Found known = state_.folders.find(itemKey);
    if (known.path && *known.path != *from) {
      const std::string was = *known.path;
      state_.folders.forgetAtOrUnder(*from);
      state_.folders.rebase(was, *destination);
    } else {
      state_.folders.rebase(*from, *destination);
    }
    state_.placeFolder(itemKey, *destination, device);
    state_.reviseUnder(*destination);
  } else if (from) {
    // Moved out of every root to a known place: a subfolder met next is not to be named where it
    // may be by then, back inside. Into a folder that cannot be named, it is named when met.
    if (to.outside || to.path) {
      state_.folders.markOutsideAtOrUnder(*from);
      state_.folders.markOutsideWithin(itemKey);
    } else {
      state_.folders.forgetAtOrUnder(*from);
      state_.folders.forgetWithin(itemKey);
    }
  } else {
    // Moved in from outside: what was known of its subfolders there says nothing of here, and one
    // of them may have been quiet until now.
    state_.folders.forgetOutside();
    if (state_.quiet.hearAll()) state_.flag(*destination);
    state_.placeFolder(itemKey, *destination, device);
  }
}

void EventMeaning::noteMove(const FanotifyEvent &event, MarkedFileSystem &fileSystem,
                            const std::optional<std::string> &from, const std::optional<std::string> &to) {
  Moved &moved = moved_[keyOf(*event.item)];
  if (moved.times++ == 0) {
    moved.fileSystem = &fileSystem;
    moved.handle = {event.item->fsid, event.item->type, std::string(event.item->bytes), {}};
    moved.isDir = event.mask & FAN_ONDIR;
  }
  moved.lastPath = to;
  for (const std::optional<std::string> &side : {from, to})
    if (side && state_.interest.isAtOrUnderRoot(parentOf(*side))) moved.folders.push_back(parentOf(*side));
}

// The kernel merges a rename into an identical one still unread, so an item renamed away and
// back by one process can lose its last move, and the events put it where it is not. An item
// renamed more than once is looked for where they put it; not found there, the folders its
// renames touched are to be scanned, and a folder's place is put right.
void EventMeaning::checkMoves() {
  for (auto &entry : moved_) {
    Moved &moved = entry.second;
    if (moved.times < 2 || stillThere(entry.first, moved)) continue;
    for (const std::string &folder : moved.folders) state_.flag(folder);
  }
  moved_.clear();
}

bool EventMeaning::stillThere(const std::string &key, Moved &moved) {
  if (!moved.isDir) {
    const std::optional<uint64_t> inode = moved.fileSystem->inodes.inodeOf(moved.handle.view());
    struct stat status {};
    if (!inode || !moved.lastPath) return true;
    return lstat(moved.lastPath->c_str(), &status) == 0 && status.st_ino == *inode;
  }
  const FolderPlace now = naming_.placeNow(*moved.fileSystem, moved.handle.view());
  if (now.state != FolderPlace::kFound) return true;
  HandlePaths::Found known = state_.folders.find(key);
  std::optional<KnownFolder> facts = state_.factsOf(now.path, moved.fileSystem->device);
  if (known.path ? *known.path == now.path : !facts) return true;
  // Named again where it is, when next met.
  if (known.path) state_.folders.forgetAtOrUnder(std::string(*known.path));
  state_.folders.forget(key);
  if (state_.interest.isAtOrUnderRoot(parentOf(now.path))) moved.folders.push_back(parentOf(now.path));
  return false;
}

// The item's type and inode: the inode from its handle where the file system's layout is
// known; the type from the folder flag, or from the item found at the path when that is the
// same item, or from the handle itself; for an item gone, the type it was last seen with.
EventMeaning::Item EventMeaning::itemAt(const NamedFolder &folder, const std::optional<FileHandle> &handle,
                                        const std::string *path, bool isDir, bool exists) {
  Item item;
  item.device = folder.fileSystem->device;
  const std::optional<uint64_t> decoded = handle ? folder.fileSystem->inodes.inodeOf(*handle) : std::nullopt;
  item.inode = decoded.value_or(0);
  if (isDir) {
    item.type = kFSEventStreamEventFlagItemIsDir;
    struct stat status {};
    if (!decoded && exists && path && lstat(path->c_str(), &status) == 0) item.inode = status.st_ino;
    return item;
  }
  const std::string key = handle ? keyOf(*handle) : std::string();
  const ItemStatus found = exists && path ? statItem(*path) : ItemStatus{};
  if (found.exists && !found.isDir) {
    // The item at the path is the event's own when its number agrees with the handle's, in the
    // low half at least: a layout whose high half no sample has shown yet decodes only that.
    const bool same = !decoded || static_cast<uint32_t>(found.inode) == static_cast<uint32_t>(item.inode);
    if (same) {
      if (decoded && found.inode != item.inode) folder.fileSystem->inodes.learn(*handle, found.inode);
      item.inode = found.inode;
      item.type = found.typeFlags();
      item.status = found;
      remember(key, item.type);
      return item;
    }
  }
  struct stat status {};
  if (exists && !path && handle) {
    const int mountFd = state_.fileSystems.mountFd(*folder.fileSystem);
    const int fd = mountFd >= 0 ? openHandle(mountFd, *handle, O_PATH) : -1;
    if (fd >= 0 && fstat(fd, &status) == 0) {
      item.inode = status.st_ino;
      item.type = typeOf(status);
      remember(key, item.type);
    }
    if (fd >= 0) close(fd);
    if (item.type != 0) return item;
  }
  item.type = state_.symlinks.count(key) ? kFSEventStreamEventFlagItemIsSymlink : kFSEventStreamEventFlagItemIsFile;
  return item;
}

// An item no longer there: its inode from its handle, its type as it was last seen.
EventMeaning::Item EventMeaning::goneItem(const NamedFolder &folder, const FileHandle &handle, bool isDir) {
  Item item;
  item.device = folder.fileSystem->device;
  item.inode = folder.fileSystem->inodes.inodeOf(handle).value_or(0);
  const std::string key = keyOf(handle);
  item.type = isDir                             ? kFSEventStreamEventFlagItemIsDir
              : state_.symlinks.count(key) != 0 ? kFSEventStreamEventFlagItemIsSymlink
                                                : kFSEventStreamEventFlagItemIsFile;
  state_.symlinks.erase(key);
  return item;
}

// Only written: a file, whose inode its handle tells. Without that, nothing is asked of the file
// system unless a client wants file ids (the most frequent change costs no system call).
EventMeaning::Item EventMeaning::writtenItem(const NamedFolder &folder, const std::optional<FileHandle> &handle,
                                             const std::string &path) {
  const std::optional<uint64_t> decoded = handle ? folder.fileSystem->inodes.inodeOf(*handle) : std::nullopt;
  if (!decoded && state_.fileIdsWanted) return itemAt(folder, handle, &path, false, true);
  Item item;
  item.type = kFSEventStreamEventFlagItemIsFile;
  item.inode = decoded.value_or(0);
  item.device = folder.fileSystem->device;
  return item;
}

// What an attribute change or a write was, told from the item's status after it (see
// ItemStatus::meaning()); a run of writes to one file asks that of it once.
FSEventStreamEventFlags EventMeaning::meaningOf(uint64_t mask, const Item &item, const std::string &path) {
  const FSEventStreamEventFlags how = itemFlags(mask);
  const bool written = onlyWritten(mask);
  const bool goesOn = written && path == lastWritten_;
  // A file made (empty) and the writes after it are no truncation: one look at most per run.
  const bool made = (mask & FAN_CREATE) && !(mask & (FAN_DELETE | FAN_ONDIR));
  lastWritten_ = written || made ? path : std::string();
  if (!(mask & (FAN_ATTRIB | FAN_MODIFY)) || (mask & FAN_DELETE) || goesOn) return how;
  const ItemStatus status = item.status.exists ? item.status : statItem(path);
  if (made)
    return status.meaning(how & ~kFSEventStreamEventFlagItemModified) | (how & kFSEventStreamEventFlagItemModified);
  return status.meaning(how);
}

void EventMeaning::remember(const std::string &itemKey, FSEventStreamEventFlags type) {
  if (itemKey.empty()) return;
  if (type & kFSEventStreamEventFlagItemIsSymlink)
    state_.symlinks.insert(itemKey);
  else
    state_.symlinks.erase(itemKey);
}

void EventMeaning::emit(const std::string &path, FSEventStreamEventFlags how, const Item &item, int32_t pid,
                        bool ownPlace) {
  if (!state_.interest.isAtOrUnderRoot(path)) return;
  if (state_.merged.anyDoubtful()) {
    // In a folder whose path may be wrong: the folder above it, known for sure, is to be scanned.
    const std::optional<std::string> doubt = naming_.doubtAbove(ownPlace ? parentOf(path) : path);
    if (doubt) {
      const std::string sure = parentOf(*doubt);
      if (state_.interest.isAtOrUnderRoot(sure))
        state_.flag(sure);
      else
        for (const WatchedRoot &root : state_.interest.roots())
          if (isAtOrUnder(root.path, *doubt)) state_.flag(root.path);
      return;
    }
  }
  Change change{path, how | item.type, item.inode, item.device};
  change.pid = pid;
  state_.sink.changed(change);
}

}  // namespace fsevents

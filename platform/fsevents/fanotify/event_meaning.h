// What the fanotify source's events mean: each event's folder named by handle, its item typed,
// its change told to the sink under its path; renames carried into what is known of folders, and
// items renamed twice looked for where the events put them.
#ifndef FSEVENTS_STANDIN_EVENT_MEANING_H
#define FSEVENTS_STANDIN_EVENT_MEANING_H

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "awaited_folders.h"
#include "fanotify_state.h"
#include "handle_naming.h"
#include "item_status.h"

namespace fsevents {

class FanotifyDrain;

class EventMeaning {
 public:
  EventMeaning(FanotifyState &state, HandleNaming &naming, AwaitedFolders &awaited, FanotifyDrain &drain)
      : state_(state), naming_(naming), awaited_(awaited), drain_(drain) {}

  // `after`: the `following` events read after it, in the kernel's order.
  void handle(const FanotifyEvent &event, const FanotifyEvent *after, size_t following);
  void checkMoves();
  void endRound();
  // Nothing known can be trusted any more.
  void clear();

 private:
  // An item renamed in this drain: where the events put it, and the folders they touched.
  struct Moved {
    MarkedFileSystem *fileSystem = nullptr;
    PathHandle handle;
    bool isDir = false;
    int times = 0;
    std::optional<std::string> lastPath;
    std::vector<std::string> folders;
  };
  struct Item {
    FSEventStreamEventFlags type = 0;
    uint64_t inode = 0;
    dev_t device = 0;
    // As found at its path, when it was looked at there.
    ItemStatus status;
  };
  // What an event in a folder does to the folder's own shape.
  struct Reshape {
    bool isDir;
    bool created;
    bool removed;
    // A folder made or removed.
    bool reshapes;
  };

  const FileHandle *replacedBy(const FanotifyEvent &rename, const FanotifyEvent *after, size_t following);
  void named(const FanotifyEvent &event);
  void quieten(const NamedFolder &folder, const FileHandle &handle);
  void holdInUnplaced(const FanotifyEvent &event, const NamedFolder &folder, const Reshape &shape,
                      const std::string &itemKey);
  void droppedOutside(const Reshape &shape, const std::string &itemKey);
  void reportNamed(const FanotifyEvent &event, const NamedFolder &folder, const Reshape &shape,
                   const std::string &path);
  void reshaped(const Reshape &shape, const std::string &itemKey, const std::string &path, dev_t device);
  void handleHeld(const std::string &events);
  // `replaced`: the item that the rename put out of its place, if any.
  void renamed(const FanotifyEvent &event, const FileHandle *replaced);
  std::optional<std::string> sideOf(const NamedEntry &entry, bool isDir, NamedFolder &folder, bool &reported);
  void movedAcrossUnplaced(const FanotifyEvent &event, const NamedFolder &from, const NamedFolder &to,
                           const std::string &itemKey, const std::optional<std::string> &oldPath,
                           const std::optional<std::string> &newPath);
  void movedOutOfSight(const NamedFolder &to, const std::string &itemKey);
  void moveFolder(const FanotifyEvent &event, const NamedFolder &to, const std::optional<std::string> &from,
                  const std::optional<std::string> &destination);
  void noteMove(const FanotifyEvent &event, MarkedFileSystem &fileSystem, const std::optional<std::string> &from,
                const std::optional<std::string> &to);
  // Whether the item the events put at its last place is there; folders found elsewhere are
  // named again when next met.
  bool stillThere(const std::string &key, Moved &moved);
  Item itemAt(const NamedFolder &folder, const std::optional<FileHandle> &handle, const std::string *path, bool isDir,
              bool exists);
  Item goneItem(const NamedFolder &folder, const FileHandle &handle, bool isDir);
  Item writtenItem(const NamedFolder &folder, const std::optional<FileHandle> &handle, const std::string &path);
  FSEventStreamEventFlags meaningOf(uint64_t mask, const Item &item, const std::string &path);
  void remember(const std::string &itemKey, FSEventStreamEventFlags type);
  // `ownPlace`: one half of a folder's rename, whose path is the event's own.
  void emit(const std::string &path, FSEventStreamEventFlags how, const Item &item, int32_t pid, bool ownPlace = false);

  FanotifyState &state_;
  HandleNaming &naming_;
  AwaitedFolders &awaited_;
  FanotifyDrain &drain_;
  std::unordered_map<std::string, Moved> moved_;
  // Folders made and removed with one merged event: the removal came after the events that
  // follow it, so they stay placed until the drain ends.
  std::vector<std::string> madeAndGone_;
  // The file of the events just handled if they were all writes to it (see meaningOf()).
  std::string lastWritten_;
};

}  // namespace fsevents

#endif

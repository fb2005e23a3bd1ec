// The events service's fanotify back end: one group for the process, one mark per file system
// that holds a root, and no watch per folder. Events name folders by handle; the handles are
// turned into paths once and kept right as folders move, so events outside every root are
// dropped before a path is made. No threads of its own: the service's thread polls fd() and
// calls drain().
#ifndef FSEVENTS_STANDIN_FANOTIFY_SOURCE_H
#define FSEVENTS_STANDIN_FANOTIFY_SOURCE_H

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "fanotify_events.h"
#include "fanotify_kernel.h"
#include "file_handles.h"
#include "handle_paths.h"
#include "interest.h"
#include "item_status.h"
#include "marked_file_systems.h"
#include "merged_renames.h"
#include "quiet_folders.h"
#include "symlink_scan.h"
#include "testable.h"
#include "watch_sink.h"

namespace fsevents {

class FSEVENTS_TESTABLE FanotifySource {
 public:
  // What it did, for tests and benchmarks.
  struct Counters {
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

  // `mostWaiting`: the bytes of events that may wait, read ahead in the source and again in the
  // kernel's queue; past both, what waits is let go and the loss told.
  FanotifySource(FanotifyKernel &kernel, WatchSink &sink, size_t mostWaiting = 64 * 1024 * 1024);
  ~FanotifySource();
  FanotifySource(const FanotifySource &) = delete;
  FanotifySource &operator=(const FanotifySource &) = delete;

  // Makes the group: 0 or -errno. fd() is then the descriptor to poll until destruction.
  int open();
  int fd() const { return fd_; }

  // Handles what is queued under the roots as they were, then marks the file systems of new
  // roots (and those mounted below them) and unmarks those no root needs any more; costs only
  // the roots that changed, and walks no tree. Reports nothing for what exists.
  void watch(const Interest &interest);
  // The errno with which the mark for the root's file system failed, 0 if it is marked.
  int errorAt(const std::string &root) const;
  // A file system that the root spans and that refused its mark: the folder it was marked
  // through (the root, or a mount point below it) and the errno.
  struct Refusal {
    std::string path;
    int error;
  };
  std::optional<Refusal> refusalUnder(const std::string &root) const;
  // A file system was mounted or unmounted: handles what is queued, then marks anew, since
  // roots may lie on another file system now, and file systems mounted below them are theirs.
  void mountsChanged();
  // Whether some client wants the file id of every change: a write whose handle does not say
  // its inode number is then looked at.
  void setFileIdsWanted(bool wanted) { fileIdsWanted_ = wanted; }

  // Reads what is queued (a bounded amount per call) and reports it to the sink; the number of
  // events read.
  size_t drain();
  // Handles everything that was queued when it was called, however much.
  void flush();
  // Events were read ahead of their round, or new roots' links are being looked for: the next
  // drain has work without the descriptor.
  bool pending() const { return !backlog_.empty() || symlinkScan_.busy(); }

  const Counters &counters() const { return counters_; }

 private:
  struct RootMark {
    Fsid fsid{};
    int error = 0;
  };
  // A folder handle looked up: known (path and facts), outside every root, or unplaced (gone,
  // or no path to be had).
  struct Folder {
    MarkedFileSystem *fileSystem = nullptr;
    const std::string *path = nullptr;
    const KnownFolder *facts = nullptr;
    bool outside = false;
    bool unplaced() const { return fileSystem != nullptr && path == nullptr && !outside; }
  };
  // A folder named for a run of events, to be known as such before the run is handled.
  struct Settlement {
    std::string key;
    MarkedFileSystem *fileSystem;
    FolderPlace place;
    // Somewhere now, but where it was when the run began is not known.
    bool untold = false;
  };
  struct Awaited {
    Fsid fsid;
    std::string lastPath;
    // The bytes the kernel still held when it began to be awaited: its removal is among them.
    size_t unread;
    uint64_t round;
    // Its events, laid out as the kernel did, to be told once its removal says where it was;
    // past a bound they are let go and its place is to be scanned instead.
    std::string held;
    bool overflowed = false;
  };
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

  void catchUp();
  void scanFor(std::chrono::milliseconds slice);
  // The roots, and the mount points below each root that takes other file systems.
  std::set<std::string> markPaths() const;
  RootMark mark(const std::string &path);
  void unmarkRoot(const std::string &root);
  void seed(const std::string &root);
  void seedRoots();
  void reset();
  std::optional<KnownFolder> factsOf(const std::string &path, dev_t device) const;
  bool reviseFolder(const std::string &path, KnownFolder &folder) const;
  void reviseAround(const std::string &path);

  // One drain; true when it stopped at its bound with more perhaps queued.
  bool drainRound();
  // Appends what is queued (the backlog first) to bytes_, up to the drain's bound; true when it
  // stopped there.
  bool readQueued();
  // Moves what the kernel has queued to the backlog, up to its bound.
  void pullGroup();
  // Past both bounds: the backlog and what the kernel holds now are let go.
  void letGo();
  // Events were lost (`dropFlag`) before this point: no folder's known path can be trusted, and
  // the roots are to be scanned whole.
  void recover(FSEventStreamEventFlags dropFlag);
  size_t queuedBytes();
  std::vector<Settlement> placesBefore(const std::vector<FanotifyEvent> &events, size_t begin, size_t end);
  // `checking`: the settlement is a doubtful folder's own, named to end its doubt.
  void doubtNamesMovedSince(std::vector<Settlement> &settlements, const std::vector<FanotifyEvent> &events, size_t end,
                            bool checking = false);
  FolderPlace placeNow(MarkedFileSystem &fileSystem, const FileHandle &handle);
  void settle(const Settlement &settlement);
  Folder lookup(const FileHandle &handle);
  void flagUnplaced(const std::string &key, const MarkedFileSystem &fileSystem);
  // The removal or move of an awaited folder, seen in `parent` (nothing when that is not known).
  void awaitedSeen(const std::string &itemKey, const std::optional<std::string> &parent);
  // Keeps an event of the awaited folder `key` until its removal is seen.
  void hold(const std::string &key, const FanotifyEvent &event);
  // Its events no longer tell all: its place is to be scanned once known.
  void letGoOfHeld(const std::string &key);
  // Its removal from `parent` under `name` was seen: its events are told there.
  void removedAwaited(const std::string &itemKey, std::string parent, std::string_view name);
  void flag(const std::string &folder);
  void flagNearRoots(const Fsid &fsid, const std::string &lastPath);
  // Folders are awaited and more is queued: another round may bring their removal.
  bool awaitsQueued();
  // A round read `read` bytes: awaited folders whose removal did not come within what was
  // queued for them are flagged after all.
  void awaitedAfter(size_t read);

  // `after`: the `following` events read after it, in the kernel's order.
  void handle(const FanotifyEvent &event, const FanotifyEvent *after, size_t following);
  const FileHandle *replacedBy(const FanotifyEvent &rename, const FanotifyEvent *after, size_t following);
  void named(const FanotifyEvent &event);
  // `replaced`: the item that the rename put out of its place, if any.
  void renamed(const FanotifyEvent &event, const FileHandle *replaced);
  void moveFolder(const FanotifyEvent &event, const Folder &to, const std::optional<std::string> &from,
                  const std::optional<std::string> &destination);
  void noteMove(const FanotifyEvent &event, MarkedFileSystem &fileSystem, const std::optional<std::string> &from,
                const std::optional<std::string> &to);
  void checkMoves();
  void placeChild(const std::string &itemKey, const std::string &path, dev_t device);
  Item itemAt(const Folder &folder, const std::optional<FileHandle> &handle, const std::string *path, bool isDir,
              bool exists);
  Item goneItem(const Folder &folder, const FileHandle &handle, bool isDir);
  Item writtenItem(const Folder &folder, const std::optional<FileHandle> &handle, const std::string &path);
  FSEventStreamEventFlags meaningOf(uint64_t mask, const Item &item, const std::string &path);
  void remember(const std::string &itemKey, FSEventStreamEventFlags type);
  // `ownPlace`: one half of a folder's rename, whose path is the event's own.
  void emit(const std::string &path, FSEventStreamEventFlags how, const Item &item, int32_t pid, bool ownPlace = false);
  // The position of a rename in the stream of events read, and its horizon.
  std::pair<uint64_t, uint64_t> placeInStream(const FanotifyEvent &event) const;
  uint64_t horizonAfter(size_t read);
  void checkDoubts();
  std::optional<std::string> doubtAbove(const std::string &path) const;
  std::string made(const std::string &folder, std::string_view name);

  FanotifyKernel &kernel_;
  WatchSink &sink_;
  int fd_ = -1;
  Interest interest_;
  std::vector<std::string> mountPoints_;
  bool fileIdsWanted_ = false;
  MarkedFileSystems fileSystems_;
  QuietFolders quiet_;
  std::map<std::string, RootMark> marks_;
  HandlePaths folders_;
  // Non-folders seen as symbolic links, so that their removal says so: those made or met since
  // the mark, and those its scan found under the roots.
  std::unordered_set<std::string> symlinks_;
  SymlinkScan symlinkScan_;
  // Per round: folders whose place could not be had; per drain: the folders already flagged.
  std::unordered_map<std::string, FolderPlace> unplaced_;
  std::unordered_set<std::string> flagged_;
  // Folders gone before they could be named, with events in them: their removal is queued and
  // will say where they were. Kept from one drain to the next.
  std::unordered_map<std::string, Awaited> awaited_;
  // Folders made inside an unplaced one: whatever becomes of the outer one covers them.
  std::unordered_set<std::string> madeInUnplaced_;
  // Events in such folders were let go: an awaited folder's own events no longer tell all.
  bool lostUnderUnplaced_ = false;
  size_t heldBytes_ = 0;
  uint64_t round_ = 0;
  // The run of events being handled, and the one being handled now: a folder forgotten in the
  // middle of it is named as it was there.
  const std::vector<FanotifyEvent> *run_ = nullptr;
  size_t runAt_ = 0;
  size_t runEnd_ = 0;
  std::unordered_map<std::string, Moved> moved_;
  // Folders made and removed with one merged event: the removal came after the events that
  // follow it, so they stay placed until the drain ends.
  std::vector<std::string> madeAndGone_;
  std::vector<char> bytes_;
  // Events read from the kernel ahead of their round, in its order: the kernel's queue is emptied
  // here between every few hundred events handled, so a burst by many writers waits instead of
  // overflowing it.
  struct Chunk {
    std::string bytes;
    // The stream position the kernel's queue reached when it was read.
    uint64_t horizon;
    // The folders its events move or remove (the key of the folder holding each, and its name),
    // worked out once.
    std::vector<std::pair<std::string, std::string>> moved;
  };
  std::deque<Chunk> backlog_;
  // Where bytes_ begins in the stream of every byte read, and the end offset and horizon of each
  // read it holds.
  uint64_t streamAt_ = 0;
  std::vector<std::pair<size_t, uint64_t>> horizons_;
  MergedRenames merged_;
  size_t backlogBytes_ = 0;
  const size_t mostWaiting_;
  // Let go in the middle of a round: told once the round's own events are handled.
  bool letGoOwed_ = false;
  // One read's worth, not cleared between reads.
  std::unique_ptr<char[]> chunk_;
  std::string key_;
  // The file of the events just handled if they were all writes to it (see meaningOf()).
  std::string lastWritten_;
  Counters counters_;
};

}  // namespace fsevents

#endif

// The inotify back end: a watch on every folder of every root and on the folders above each root,
// kept right by the kernel's records, which it turns into item changes.
//
// Records are handled in the order the kernel wrote them, against the tree as those records left
// it: a folder's path changes only when a record says it moved, never because a listing found it
// elsewhere. Folders are watched first and listed second, so nothing made in between is missed.
// Listings go in slices (work()), so the service thread drains the kernel between them and no
// caller waits for a listing that serves another.
#ifndef FSEVENTS_STANDIN_INOTIFY_TREE_H
#define FSEVENTS_STANDIN_INOTIFY_TREE_H

#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <dirent.h>

#include <deque>
#include <list>
#include <optional>
#include <string>
#include <vector>

#include "folder_handles.h"
#include "folder_tree.h"
#include "interest.h"
#include "item_status.h"
#include "inotify_kernel.h"
#include "known_files.h"
#include "inotify_records.h"
#include "testable.h"
#include "watch_sink.h"

namespace fsevents {

class FSEVENTS_TESTABLE InotifyTree {
 public:
  using Clock = std::chrono::steady_clock;
  // Names a walk that some caller waits for; 0 names none.
  using Job = uint64_t;

  InotifyTree(InotifyKernel &kernel, WatchSink &sink) : kernel_(kernel), sink_(sink) {}
  ~InotifyTree();
  InotifyTree(const InotifyTree &) = delete;
  InotifyTree &operator=(const InotifyTree &) = delete;

  // What the streams want changed. Each costs only the roots it names: a new root is walked
  // unless another root's walk already covers it, a root that goes unwatches only what no other
  // root needs. Reports nothing for what exists.
  Job addRoot(const WatchedRoot &root);
  void removeRoot(const WatchedRoot &root);
  Job replaceRoot(const WatchedRoot &old, const WatchedRoot &now);
  // A file system was mounted or unmounted at `point`: what is there is another folder now.
  Job remount(const std::string &point);
  const Interest &interest() const { return interest_; }

  // Why the root, or a folder on the way to it, could not be watched: an errno (0 if nothing
  // failed; ENOSPC there means the stream cannot work at all), and whether it was a folder above
  // the root.
  struct Refusal {
    int error;
    bool aboveRoot;
  };
  Refusal refusalAt(const std::string &root) const;

  void process(const Record &record);
  // Whether some client wants the file id of every change, which costs a look at the item for
  // each modification too.
  void setFileIdsWanted(bool wanted) { fileIdsWanted_ = wanted; }
  // Records were lost before they reached the tree: reported, and every watch made afresh.
  void lose(FSEventStreamEventFlags dropFlag);
  // A drain of the kernel queue that began at `now` ended; `flushing`: someone waits for
  // everything to be handled. Settles a rename whose other half did not come in time.
  void drained(Clock::time_point now, bool flushing);
  // Retries folders the watch limit kept unwatched.
  void tick(Clock::time_point now);
  std::optional<Clock::time_point> deadline() const;

  // Listing work is waiting.
  bool busy() const;
  // Lists until `until` (at least one entry).
  void work(Clock::time_point until);
  bool finished(Job job) const;
  // A mark in the listings that report what they find: every such listing begun before it is
  // done once reportedThrough() reaches it.
  uint64_t reportMark() const { return reportQueued_; }
  uint64_t reportedThrough() const;

 private:
  // A folder being read, with the folders above it that are still being read.
  struct Frame {
    NodeId node;
    uint32_t serial;
    DIR *dir;
    std::string path;
  };

  // A folder waiting to be listed, opened by its path when its turn comes.
  struct Start {
    NodeId node;
    uint32_t serial;
    uint64_t mark;
    int attempts;
  };

  // A depth-first walk: a caller waits for `job`; one that reports tells of each item it finds as
  // created.
  struct Walk {
    Job job;
    bool report;
    std::vector<Frame> stack;
    std::deque<Start> starts;
    // The report mark of the folder the stack is listing.
    uint64_t listingMark = 0;
    // What this turn found, told at its end if its folder is still where the records say.
    struct Found {
      NodeId folder;
      uint32_t serial;
      std::string path;
      ItemStatus item;
    };
    std::vector<Found> found;
    // Folders not where their path says, tried again once the records queued meanwhile are
    // handled (drained()).
    std::deque<Start> afterRecords;
  };
  struct Want {
    uint32_t mask;  // 0: no watch wanted
    bool inTree;
  };
  // A first half waiting for its second.
  struct PendingMove {
    NodeId parent;
    uint32_t parentSerial;
    std::string name;
    bool isDir;
    bool isSymlink;
    uint32_t cookie;
    // The item's, as last seen there (0 if never): once it has moved on, nothing else tells it.
    uint64_t inode;
    // A file's half told already, because other records came before its second half: the second
    // half still pairs with it for the item's id.
    bool told;
    std::optional<Clock::time_point> drainedAt;
  };

  // Watches (inotify_tree_watches.cpp).
  Want wantFor(const std::string &folder, std::optional<dev_t> device) const;
  // Watches the folder open as `fd`; its node, or kNoNode when it is not watched (the failure
  // reported).
  NodeId watchOpen(NodeId parent, const std::string &name, const std::string &path, int fd, const Want &want,
                   const struct stat &status);
  // The same for a folder opened by path; `openedFd`, when given, receives the open folder.
  NodeId watchPath(NodeId parent, const std::string &name, const std::string &path, bool inTreeHint, int *openedFd);
  void failed(NodeId node, const std::string &path, int error, bool inTree);
  void unwatch(NodeId node);
  void removeNode(NodeId node);
  void remask(NodeId node, Walk &walk);
  void remaskSubtree(NodeId top, Walk &walk);
  // Watches the folders from "/" down to `root` and the root; a root folder to list goes on `walk`.
  void ensureChain(const std::string &root, Walk &walk);
  // Watches and lists a folder that has come into a tree.
  void reach(Walk &walk, const std::string &folder);
  void forgetUnneeded(const std::string &path);
  void watchAppeared(NodeId parent, const std::string &name, const std::string &path);
  void watchDropped(NodeId node);
  void retryStarved(Clock::time_point now);
  void retryStarvedIn(NodeId parent);
  bool retry(const std::pair<NodeId, uint32_t> &starved);

  // Walks (inotify_tree_walks.cpp).
  Walk &newWalk(bool report);
  Walk &reportWalk();
  Walk &silentWalk();
  void queueListing(Walk &walk, NodeId node);
  void enter(Walk &walk, NodeId node, const std::string &path, int fd);
  void openStart(Walk &walk);
  bool step(Walk &walk);
  void visitEntry(Walk &walk, size_t frameIndex, const std::string &name, unsigned char type);
  void visitFolder(Walk &walk, NodeId parent, int dirFd, const std::string &name, const std::string &path);
  void closeWalk(Walk &walk);
  void retryAfterRecords();
  void tellFound(Walk &walk);
  // Whether the folder is where the records say; if not, it is queued to be listed again.
  bool inPlace(Walk &walk, NodeId node);
  void rebuild();

  // Records (inotify_tree.cpp).
  void handle(const Record &record);
  void handleSelf(NodeId node, uint32_t mask);
  void appeared(NodeId parent, const std::string &name, bool isDir, FSEventStreamEventFlags how);
  void vanished(NodeId parent, const std::string &name, bool isDir, bool isSymlink, FSEventStreamEventFlags how);
  void movedWithin(const PendingMove &from, NodeId toParent, const std::string &toName, bool isDir);
  void tellFirstHalf(const PendingMove &from, FSEventStreamEventFlags type, uint64_t inode);
  // The item that a rename of `arriving` (an inode, 0 if unknown) onto `name` put out of its place.
  void emitReplaced(NodeId parent, const std::string &name, bool isDir, uint64_t arriving);
  void sawFile(NodeId parent, const std::string &name, const ItemStatus &status);
  // The inode of the item there as the tree knows it: a folder's node, a file seen there.
  uint64_t knownInode(NodeId parent, const std::string &name, bool isDir) const;

  // Rename halves (inotify_tree_renames.cpp).
  void awaitSecondHalf(NodeId parent, const std::string &name, bool isDir, uint32_t cookie);
  // The first half that `cookie` pairs with, taken off the waiting ones.
  std::optional<PendingMove> takeFirstHalf(uint32_t cookie);
  // Before `record` is handled: a file's first half that it does not pair with is told (the
  // records keep their order); a folder's is given up only when the record concerns it (the
  // folder itself, a folder above it or an item in it), since giving it up drops its watches.
  void settleFirstHalves(const Record &record);
  bool touches(const PendingMove &move, NodeId node, const std::string &name) const;
  bool isAtOrBelow(NodeId node, NodeId top) const;
  // Tells the waiting half at `index` as a move out, if it was not told, and forgets it.
  void resolveMove(size_t index);
  void resolveAllMoves();
  // Whether a file a listing found is one whose first half waits (its folder was watched after
  // the rename, so no second half comes); if so the pair is told.
  bool arrivedByRename(NodeId folder, const std::string &name, const ItemStatus &item);
  // A folder that records put there had gone before it could be watched.
  void lostTrack(NodeId parent, const std::string &name);
  // Whether the folder there was such a one; it is forgotten.
  bool wasUnwatched(NodeId parent, const std::string &name);
  // When the first of the waiting halves is to be given up.
  std::optional<Clock::time_point> movesDue() const;
  bool isSymlinkIn(NodeId parent, const std::string &name) const;
  void noteSymlink(NodeId parent, const std::string &name, bool isSymlink);
  void emitModified(NodeId parent, const std::string &name);
  ItemStatus emitPresent(NodeId parent, const std::string &name, FSEventStreamEventFlags how, bool isDir);
  // `device`: the folder's that holds the item, for an item gone already.
  void emitItem(const std::string &path, FSEventStreamEventFlags how, const ItemStatus &status, bool isDir,
                dev_t device);
  // The same, for a path known to be covered.
  void report(const std::string &path, FSEventStreamEventFlags how, const ItemStatus &status, bool isDir, dev_t device);
  void emitGone(const std::string &path, FSEventStreamEventFlags how, FSEventStreamEventFlags type, uint64_t inode,
                dev_t device);

  InotifyKernel &kernel_;
  WatchSink &sink_;
  Interest interest_;
  FolderTree tree_;
  FolderHandles handles_;
  std::list<Walk> walks_;
  Job nextJob_ = 0;
  Job silentJob_ = 0;
  uint64_t reportQueued_ = 0;
  // Oldest first. Another process's records can come between a rename's two halves.
  std::vector<PendingMove> moves_;
  // Folders that records put in a watched folder but that had gone from there before they could
  // be watched, oldest first. The records still to come say where each went: moved within the
  // tree, it is watched there; gone from the tree, what was made in it meanwhile went unseen.
  struct Unwatched {
    NodeId parent;
    uint32_t serial;
    std::string name;
  };
  std::vector<Unwatched> unwatched_;
  // A few thousand names: enough for the files a program works on between two of its renames.
  KnownFiles known_{4096};
  // The file of the records just handled if they were all its making and writes to it (see
  // emitModified()).
  std::string lastWritten_;
  // In-tree folders the watch limit kept unwatched, retried while watches may have come free.
  std::vector<std::pair<NodeId, uint32_t>> starved_;
  std::optional<Clock::time_point> nextRetry_;
  bool freedWatches_ = false;
  bool fileIdsWanted_ = false;
  bool warnedWatchLimit_ = false;
};

}  // namespace fsevents

#endif

// What the store's threads hand each other: the items the service thread queues for the writer,
// the jobs the writer (and the service thread) queue for the worker, and a replay's cursor
// between its pages. Private to the store's own files.
#ifndef FSEVENTS_STANDIN_STORE_EVENT_STORE_ITEMS_H
#define FSEVENTS_STANDIN_STORE_EVENT_STORE_ITEMS_H

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "event_store.h"
#include "paths.h"
#include "replay_rules.h"
#include "volumes.h"

namespace fsevents {

// Changes come in floods: the writer gathers them this long, or this many, into one transaction.
constexpr auto kGather = std::chrono::milliseconds(100);
constexpr size_t kGatherChanges = 8192;

constexpr FSEventStreamEventFlags kRescan = kFSEventStreamEventFlagMustScanSubDirs;
constexpr FSEventStreamEventFlags kDropped =
    kFSEventStreamEventFlagMustScanSubDirs | kFSEventStreamEventFlagUserDropped;

// The exclusions that lie in the piece, as paths of its file system.
inline std::vector<std::string> exclusionsIn(const RootPiece &piece, const std::string &relative,
                                             const std::vector<std::string> &exclusions) {
  std::vector<std::string> inside;
  for (const std::string &excluded : exclusions)
    if (isAtOrUnder(excluded, piece.path)) inside.push_back(rebase(excluded, piece.path, relative));
  return inside;
}

struct EventStore::Item {
  enum Kind { kChanges, kBegin, kEnd, kMark, kLost, kPlan, kFlush, kRemount };
  struct Details {
    Changes changes;
    std::string root;
    std::vector<std::string> exclusions;
    std::shared_ptr<ReplayRequest> request;
    std::function<void(ReplayPlan)> done;
    uint64_t ticket = 0;            // of a flush waited for
    std::function<void()> written;  // of a flush not waited for
  };
  explicit Item(Kind what, FSEventStreamEventId mark = 0) : kind(what), id(mark) {}
  Details &more() {
    if (!details) details = std::make_unique<Details>();
    return *details;
  }
  Kind kind;
  FSEventStreamEventId id;
  std::unique_ptr<Details> details;
};

// Per piece of a root (one file system), how far its stored events were read, and the rule that
// keeps a change several processes recorded once, which spans pages.
struct ReplayCursor {
  struct Piece {
    Volume volume;
    std::string path;
    std::string root;  // relative to its file system
    std::vector<std::string> exclusions;
    FSEventStreamEventId readThrough;
    // How far the store had let its oldest events go when this piece was read last.
    FSEventStreamEventId droppedThrough;
    SameChangeFilter duplicates;
  };
  std::shared_ptr<ReplayRequest> request;
  FSEventStreamEventId upTo = 0;
  std::vector<Piece> pieces;
  // Rescans and differences, in id order, each given with the page its id falls in.
  std::deque<ReplayEvent> standIns;
};

struct EventStore::Job {
  enum Kind { kSnapshot, kPlan, kPage };
  Kind kind = kSnapshot;
  std::string root;
  FSEventStreamEventId upTo = 0;  // of a plan
  std::shared_ptr<ReplayRequest> request;
  std::function<void(ReplayPlan)> done;
  std::shared_ptr<ReplayCursor> cursor;  // of a page
  // Of a snapshot: whoever asked for it and waits for it.
  std::vector<std::function<void()>> taken;
  // Per store, this process's rows whose writing failed: they look alive but no longer record.
  std::map<std::string, std::set<int64_t>> broken;
};

}  // namespace fsevents

#endif

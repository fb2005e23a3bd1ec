// The history a starting stream asks for: from this process's journal at once when it holds all
// of it, else from the event store's plan, page after page as the client takes them. While a plan
// is being made, what comes live for the stream is held here and handed over after HistoryDone.
#ifndef FSEVENTS_STANDIN_REPLAYS_H
#define FSEVENTS_STANDIN_REPLAYS_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "coalescer.h"
#include "coverage.h"
#include "event_store.h"
#include "service_command.h"
#include "service_loop.h"

namespace fsevents {

class Stream;

class Replays {
 public:
  // `store`: none, when history lives in this process's journal only.
  Replays(ServiceLoop &loop, EventStore *store) : loop_(loop), store_(store) {}

  // A stream starting since an earlier id: replayed from the journal now, or held for a plan.
  void begin(const std::shared_ptr<Command> &start);
  // The stream's roots are watched and recorded: its plan is asked for. False: it has none
  // coming, and starts now.
  bool askPlan(Stream &stream);
  // Hands the stream an event, or holds it while the stream's replay is being planned.
  void offer(Stream &stream, Event event, bool recorded);
  // The client took what its stream held: a page waiting for room is asked for.
  void roomFreed(const Stream &stream);
  // The stream is gone: its replay ends, and a start still waiting for it fails.
  void drop(const Stream &stream);

 private:
  struct Replay {
    Stream *stream;
    std::shared_ptr<Command> start;
    uint64_t token;
    struct Held {
      Event event;
      // It was handed to the store, so a plan up to its id holds it.
      bool recorded;
    };
    std::vector<Held> held;
    // More came meanwhile than a stream holds: told by a rescan of each root after HistoryDone.
    bool heldLost = false;
    // The Start is complete once the first page is handed over; the rest follows as the client
    // takes it, each page asked for once the one before is taken (`waiting` until then).
    bool delivering = false;
    std::shared_ptr<ReplayCursor> waiting;
  };

  // What the journal cannot give of a root's history since `after`: the rescan flags, or 0.
  FSEventStreamEventFlags journalGap(const std::string &root, FSEventStreamEventId after,
                                     FSEventStreamEventId present) const;
  bool journalCovers(const Stream &stream, FSEventStreamEventId present) const;
  void replayHistory(Stream &stream, FSEventStreamEventId present);
  // A page of a replay planned: to the stream, then the next asked for, or the replay ends.
  void planned(uint64_t token, ReplayPlan page);
  // Takes a page on the worker and hands it to the service thread.
  std::function<void(ReplayPlan)> pageTaker(uint64_t token);
  void endReplay(Replay &replay, FSEventStreamEventId upTo);
  void askNextPage(Replay &replay);
  Replay *replayOf(const Stream &stream);

  ServiceLoop &loop_;
  EventStore *const store_;
  Coverage &coverage_ = Coverage::instance();
  std::vector<Replay> replays_;
  uint64_t tokens_ = 0;
};

}  // namespace fsevents

#endif

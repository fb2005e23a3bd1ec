// The fanotify source's reading of its group: bounded rounds of events, read ahead into a backlog
// while they are handled so that the kernel's queue stays short, let go past a bound (a loss
// told), and started afresh after an overflow.
#ifndef FSEVENTS_STANDIN_FANOTIFY_DRAIN_H
#define FSEVENTS_STANDIN_FANOTIFY_DRAIN_H

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "awaited_folders.h"
#include "fanotify_marks.h"
#include "fanotify_state.h"
#include "folder_moves.h"
#include "handle_naming.h"

namespace fsevents {

class EventMeaning;

class FanotifyDrain {
 public:
  // `mostWaiting`: the bytes of events that may wait, read ahead here and again in the kernel's
  // queue; past both, what waits is let go and the loss told.
  FanotifyDrain(FanotifyState &state, FanotifyMarks &marks, AwaitedFolders &awaited, HandleNaming &naming,
                EventMeaning &meaning, size_t mostWaiting);

  // Reads what is queued (a bounded amount per call) and reports it; the number of events read.
  size_t drain();
  // Handles everything that was queued when it was called, however much.
  void flush();
  // What is queued happened under the roots and mounts as they were: handled before they change.
  void catchUp();
  // New roots' links are looked for: the first slice, which a small tree is done within.
  void scanAtMark();
  bool pending() const;

  // Moves what the kernel has queued to the backlog, up to its bound.
  void pullGroup();
  // The names of the folders that the events read ahead move or remove.
  void addMovedAhead(std::vector<FolderName> &moved) const;
  size_t queuedBytes();
  uint64_t round() const { return round_; }
  // Where the round's events end in the stream of every byte read.
  uint64_t streamEnd() const { return streamAt_ + bytes_.size(); }
  // The position of a rename in the stream of events read, and its horizon.
  std::pair<uint64_t, uint64_t> placeInStream(const FanotifyEvent &event) const;

 private:
  using Settlements = std::vector<HandleNaming::Settlement>;

  void scanFor(std::chrono::milliseconds slice);
  // One drain; true when it stopped at its bound with more perhaps queued.
  bool drainRound();
  // Appends what is queued (the backlog first) to bytes_, up to the drain's bound; true when it
  // stopped there.
  bool readQueued();
  Settlements nameRound(ParsedEvents &parsed, bool &full);
  void awaitReplaced(ParsedEvents &parsed, bool &full);
  void handleRuns(const std::vector<FanotifyEvent> &events);
  void endRound();
  // Past both bounds: the backlog and what the kernel holds now are let go.
  void letGo();
  // Events were lost (`dropFlag`) before this point: no folder's known path can be trusted, and
  // the roots are to be scanned whole.
  void recover(FSEventStreamEventFlags dropFlag);
  // Folders are awaited and more is queued: another round may bring their removal.
  bool awaitsQueued();
  // The horizon of `size` bytes just read, `readSoFar` bytes into the round.
  uint64_t horizonOf(const char *read, size_t size, size_t readSoFar);

  FanotifyState &state_;
  FanotifyMarks &marks_;
  AwaitedFolders &awaited_;
  HandleNaming &naming_;
  EventMeaning &meaning_;
  uint64_t round_ = 0;
  std::vector<char> bytes_;
  // Events read from the kernel ahead of their round, in its order: the kernel's queue is emptied
  // here between every few hundred events handled, so a burst by many writers waits instead of
  // overflowing it.
  struct Chunk {
    std::string bytes;
    // The stream position the kernel's queue reached when it was read.
    uint64_t horizon;
    // The folders its events move or remove, worked out once.
    std::vector<FolderName> moved;
  };
  std::deque<Chunk> backlog_;
  // Where bytes_ begins in the stream of every byte read, and the end offset and horizon of each
  // read it holds.
  uint64_t streamAt_ = 0;
  std::vector<std::pair<size_t, uint64_t>> horizons_;
  size_t backlogBytes_ = 0;
  const size_t mostWaiting_;
  // Let go in the middle of a round: told once the round's own events are handled.
  bool letGoOwed_ = false;
  // One read's worth, not cleared between reads.
  std::unique_ptr<char[]> chunk_;
};

}  // namespace fsevents

#endif

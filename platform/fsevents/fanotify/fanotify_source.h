// The events service's fanotify back end: one group for the process, one mark per file system
// that holds a root, and no watch per folder. Events name folders by handle; the handles are
// turned into paths once and kept right as folders move, so events outside every root are
// dropped before a path is made. No threads of its own: the service's thread polls fd() and
// calls drain().
//
// The parts: the marks (fanotify_marks), the reading of the group (fanotify_drain), the naming
// of folder handles (handle_naming) and of folders that cannot be named yet (awaited_folders),
// and what each event means (event_meaning), over the state they share (fanotify_state).
#ifndef FSEVENTS_STANDIN_FANOTIFY_SOURCE_H
#define FSEVENTS_STANDIN_FANOTIFY_SOURCE_H

#include <cstddef>
#include <optional>
#include <string>

#include "awaited_folders.h"
#include "event_meaning.h"
#include "fanotify_drain.h"
#include "fanotify_kernel.h"
#include "fanotify_marks.h"
#include "fanotify_state.h"
#include "handle_naming.h"
#include "interest.h"
#include "testable.h"
#include "watch_sink.h"

namespace fsevents {

class FSEVENTS_TESTABLE FanotifySource {
 public:
  using Counters = FanotifyCounters;

  // `mostWaiting`: the bytes of events that may wait, read ahead in the source and again in the
  // kernel's queue; past both, what waits is let go and the loss told.
  FanotifySource(FanotifyKernel &kernel, WatchSink &sink, size_t mostWaiting = 64 * 1024 * 1024);
  ~FanotifySource();
  FanotifySource(const FanotifySource &) = delete;
  FanotifySource &operator=(const FanotifySource &) = delete;

  // Makes the group: 0 or -errno. fd() is then the descriptor to poll until destruction.
  int open();
  int fd() const { return state_.fd; }

  // Handles what is queued under the roots as they were, then marks the file systems of new
  // roots (and those mounted below them) and unmarks those no root needs any more; costs only
  // the roots that changed, and walks no tree. Reports nothing for what exists.
  void watch(const Interest &interest);
  // The errno with which the mark for the root's file system failed, 0 if it is marked.
  int errorAt(const std::string &root) const;
  // A file system that the root spans and that refused its mark: the folder it was marked
  // through (the root, or a mount point below it) and the errno.
  using Refusal = FanotifyMarks::Refusal;
  std::optional<Refusal> refusalUnder(const std::string &root) const;
  // A file system was mounted or unmounted: handles what is queued, then marks anew, since
  // roots may lie on another file system now, and file systems mounted below them are theirs.
  void mountsChanged();
  // Whether some client wants the file id of every change: a write whose handle does not say
  // its inode number is then looked at.
  void setFileIdsWanted(bool wanted) { state_.fileIdsWanted = wanted; }

  // Reads what is queued (a bounded amount per call) and reports it to the sink; the number of
  // events read.
  size_t drain();
  // Handles everything that was queued when it was called, however much.
  void flush();
  // Events were read ahead of their round, or new roots' links are being looked for: the next
  // drain has work without the descriptor.
  bool pending() const;

  const Counters &counters() const { return state_.counters; }

 private:
  FanotifyState state_;
  FanotifyMarks marks_;
  AwaitedFolders awaited_;
  FanotifyDrain drain_;
  HandleNaming naming_;
  EventMeaning meaning_;
};

}  // namespace fsevents

#endif

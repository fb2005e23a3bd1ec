// The service thread's fanotify side: the process's one group, made with the first root that asks
// for fanotify and closed with the thread, and the roots it watches. Marks are set at once, so a
// root is either watched when add() returns or refused with the reason.
#ifndef FSEVENTS_STANDIN_FANOTIFY_BACKEND_H
#define FSEVENTS_STANDIN_FANOTIFY_BACKEND_H

#include <memory>
#include <optional>
#include <set>
#include <string>

#include "fanotify_kernel.h"
#include "fanotify_source.h"
#include "interest.h"
#include "watch_sink.h"

namespace fsevents {

class FanotifyBackend {
 public:
  // `kernel`: a test's, used instead of a real group; not owned.
  FanotifyBackend(WatchSink &sink, FanotifyKernel *kernel);
  ~FanotifyBackend();
  FanotifyBackend(const FanotifyBackend &) = delete;
  FanotifyBackend &operator=(const FanotifyBackend &) = delete;

  // Watches the root, or says in one line why fanotify cannot: the process may not make a group,
  // or a file system the root spans refuses the mark or cannot open its own handles.
  std::optional<std::string> add(const WatchedRoot &root);
  void remove(const WatchedRoot &root);
  void replace(const WatchedRoot &old, const WatchedRoot &now);
  const Interest &interest() const { return interest_; }

  // The group's descriptor to poll, -1 until it is made.
  int fd() const { return source_ ? source_->fd() : -1; }
  // The number of events read.
  size_t drain();
  // Events wait to be handled that the descriptor does not show.
  bool busy() const { return source_ && source_->pending(); }
  // Everything queued when called is handled.
  void flush();
  void setFileIdsWanted(bool wanted);
  // A mount table change that may concern the roots: marks anew; a file system now
  // under a root that refuses its mark is named for a rescan (and logged) once.
  void mountsChanged();

 private:
  bool open();
  void rewatch();

  WatchSink &sink_;
  FanotifyKernel *const testKernel_;
  std::unique_ptr<FanotifyKernel> ownKernel_;
  std::unique_ptr<FanotifySource> source_;
  // Why the group could not be made, once that was tried; 0 before or when it was made.
  int groupError_ = 0;
  Interest interest_;
  bool fileIdsWanted_ = false;
  // Folders whose refused mark was told, so a later mount change does not tell it again.
  std::set<std::string> toldRefusals_;
};

}  // namespace fsevents

#endif

// What a back end tells the service thread, marked with the back end that told it: a process may
// watch some roots through inotify and others through fanotify, and each change is offered only to
// the streams whose roots the reporting back end watches.
#ifndef FSEVENTS_STANDIN_BACKEND_SINK_H
#define FSEVENTS_STANDIN_BACKEND_SINK_H

#include "backend.h"
#include "watch_sink.h"

namespace fsevents {

class BackendEvents {
 public:
  virtual void changed(Backend from, const Change &change) = 0;
  virtual void mustRescan(Backend from, const std::string &folder) = 0;
  virtual void rootChanged(Backend from, const std::string &path) = 0;
  virtual void lost(Backend from, FSEventStreamEventFlags dropFlag) = 0;

 protected:
  ~BackendEvents() = default;
};

class BackendSink final : public WatchSink {
 public:
  BackendSink(BackendEvents &events, Backend backend) : events_(events), backend_(backend) {}

  void changed(const Change &change) override { events_.changed(backend_, change); }
  void mustRescan(const std::string &folder) override { events_.mustRescan(backend_, folder); }
  void rootChanged(const std::string &path) override { events_.rootChanged(backend_, path); }
  void lost(FSEventStreamEventFlags dropFlag) override { events_.lost(backend_, dropFlag); }

 private:
  BackendEvents &events_;
  const Backend backend_;
};

}  // namespace fsevents

#endif

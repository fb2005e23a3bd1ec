// The events service's engine driven by a test, one turn at a time and with no thread of its
// own: real folders, the real kernel interfaces behind scripted seams (records and events the
// test can hold back or add), a clock the test moves, and streams made through the public
// interface whose callbacks record what they were handed.
#ifndef FSEVENTS_TESTS_STEPPED_ENGINE_H
#define FSEVENTS_TESTS_STEPPED_ENGINE_H

#include <CoreServices/CoreServices.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fanotify_fixture.h"
#include "scripted_kernel.h"
#include "service_engine.h"
#include "service_wait.h"

namespace fsevents_tests {

// Never sleeps: a stepped engine's turn takes what is there now.
class NoWait final : public fsevents::ServiceWait {
 public:
  bool wait(const Until &) override { return false; }
  void wake() override {}
};

// Why this process may not watch `folder` with fanotify; nothing when it may.
std::optional<std::string> fanotifyRefusal(const std::string &folder);

struct Delivered {
  std::string path;
  FSEventStreamEventFlags flags;
  FSEventStreamEventId id;
};

// A stream on this thread's run loop (item-level events, no latency) with what its callback
// was handed.
class EngineStream {
 public:
  EngineStream(const std::vector<std::string> &paths, FSEventStreamEventId sinceWhen);
  ~EngineStream();
  EngineStream(const EngineStream &) = delete;
  EngineStream &operator=(const EngineStream &) = delete;

  fsevents::Stream &stream() const;
  const std::vector<Delivered> &delivered() const { return delivered_; }
  // How many events of `path` carried all of `flags`.
  size_t count(const std::string &path, FSEventStreamEventFlags flags) const;
  std::string describe() const;

 private:
  static void callback(ConstFSEventStreamRef, void *info, size_t count, void *paths,
                       const FSEventStreamEventFlags flags[], const FSEventStreamEventId ids[]);
  FSEventStreamRef ref_;
  std::vector<Delivered> delivered_;
};

class SteppedEngine {
 public:
  using Clock = fsevents::ServiceClock;

  // `storeFolder`: none, as the engine tests mostly run, with history in the journal only.
  explicit SteppedEngine(std::optional<std::string> storeFolder = std::nullopt);
  // Lets go of every stream, then steps until the engine is over.
  ~SteppedEngine();

  // A stream of the engine's, which outlives the engine's hold on it.
  EngineStream &stream(const std::vector<std::string> &paths,
                       FSEventStreamEventId sinceWhen = kFSEventStreamEventIdSinceNow);

  // Posts a Start of the stream over the back end chosen.
  std::shared_ptr<fsevents::Command> start(EngineStream &stream, fsevents::BackendChoice backend);
  std::shared_ptr<fsevents::Command> post(fsevents::Command::Kind kind, EngineStream &stream);
  void step() { engine_.step(); }
  // Steps (and delivers) until `done` holds, within a generous bound: what the store does
  // meanwhile takes its own threads' time. Whether it held.
  bool stepUntil(const std::function<bool()> &done);
  // Steps until the command is answered; whether it succeeded.
  bool answered(const std::shared_ptr<fsevents::Command> &command);
  void advance(std::chrono::milliseconds by) { now_ += by; }
  // Runs this thread's run loop once: each stream's callback gets what was handed over.
  void deliver();

  testing_support::ScriptedKernel inotify;
  SplicingKernel fanotify;

 private:
  NoWait wait_;
  // Behind the real clock, and moved only by the test: a turn's slice of listing is always up
  // at once, so each turn lists one batch of entries.
  Clock::time_point now_ = Clock::now() - std::chrono::minutes(1);
  fsevents::ServiceEngine engine_;
  std::vector<std::unique_ptr<EngineStream>> streams_;
};

}  // namespace fsevents_tests

#endif

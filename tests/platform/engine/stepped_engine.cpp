/*
 * Lets a test play the engine's own thread: commands are posted to a queue, and a loop takes a
 * turn of the engine, then a pass of this thread's run loop, until the awaited condition holds.
 * What a turn hands over reaches the stream callback in that pass and is appended to the stream's
 * record for the test to read. Posting alone runs nothing, so a posted command needs turns before
 * its answer can be looked at. On the way out every stream is forgotten first, while turns can
 * still answer, and only then is the engine stopped.
 */
#include "stepped_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "fanotify_probe.h"
#include "stream.h"
#include "wait_for.h"

namespace fsevents_tests {
namespace {

// The store's threads answer in their own time, on a machine that may be busy.
constexpr std::chrono::seconds kStoreBound{60};

}  // namespace

std::optional<std::string> fanotifyRefusal(const std::string &folder) {
  const fsevents::FanotifyFitness fitness = fsevents::probeFanotify(folder);
  if (fitness.usable) return std::nullopt;
  return fitness.reason;
}

EngineStream::EngineStream(const std::vector<std::string> &paths, FSEventStreamEventId sinceWhen) {
  CFMutableArrayRef array = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
  for (const std::string &path : paths) {
    CFStringRef string = CFStringCreateWithCString(nullptr, path.c_str(), kCFStringEncodingUTF8);
    CFArrayAppendValue(array, string);
    // The array's callbacks retain what is appended, so this reference is given up at once.
    CFRelease(string);
  }
  // The stream gets a plain pointer to this object with no retain or release, so the object must
  // keep its address for as long as the stream may call back.
  FSEventStreamContext context{0, this, nullptr, nullptr, nullptr};
  ref_ = FSEventStreamCreate(nullptr, callback, &context, array, sinceWhen, 0.0, kFSEventStreamCreateFlagFileEvents);
  CFRelease(array);
  // Ties the callbacks to the constructing thread: deliver() must run on that same thread to reach
  // them.
  FSEventStreamScheduleWithRunLoop(ref_, CFRunLoopGetCurrent(), kCFRunLoopDefaultMode);
}

EngineStream::~EngineStream() {
  FSEventStreamInvalidate(ref_);
  FSEventStreamRelease(ref_);
}

fsevents::Stream &EngineStream::stream() const { return *fsevents::streamOf(ref_); }

void EngineStream::callback(ConstFSEventStreamRef, void *info, size_t count, void *paths,
                            const FSEventStreamEventFlags flags[], const FSEventStreamEventId ids[]) {
  auto &self = *static_cast<EngineStream *>(info);
  // Without the CF types flag the paths come as an array of C strings. Each is copied into the
  // record, as they need not outlast the callback.
  char **texts = static_cast<char **>(paths);
  for (size_t i = 0; i < count; ++i) self.delivered_.push_back({texts[i], flags[i], ids[i]});
}

size_t EngineStream::count(const std::string &path, FSEventStreamEventFlags flags) const {
  // Every bit of `flags` must be set and others may be; with 0, each event of the path counts.
  return std::count_if(delivered_.begin(), delivered_.end(),
                       [&](const Delivered &d) { return d.path == path && (d.flags & flags) == flags; });
}

std::string EngineStream::describe() const {
  std::string text = "handed:";
  for (const Delivered &d : delivered_) text += "\n  " + d.path + " 0x" + std::to_string(d.flags);
  return text;
}

// The clock is a lambda that reads now_ at each call, so advance() takes effect without telling
// the engine.
SteppedEngine::SteppedEngine(std::optional<std::string> storeFolder)
    : engine_(inotify, &fanotify, std::move(storeFolder), wait_, [this] { return now_; }) {}

SteppedEngine::~SteppedEngine() {
  for (const std::unique_ptr<EngineStream> &stream : streams_) answered(post(fsevents::Command::kForget, *stream));
  engine_.stop();
  // Over once the snapshots owed are written (none without a store).
  testing_support::waitFor([this] { return !engine_.step(); }, [] { std::this_thread::yield(); });
}

std::shared_ptr<fsevents::Command> SteppedEngine::start(EngineStream &stream, fsevents::BackendChoice backend) {
  auto command = std::make_shared<fsevents::Command>();
  command->kind = fsevents::Command::kStart;
  command->stream = &stream.stream();
  command->backend = backend;
  engine_.post(command);
  return command;
}

EngineStream &SteppedEngine::stream(const std::vector<std::string> &paths, FSEventStreamEventId sinceWhen) {
  // Held by pointer so that growth of the vector moves no stream: references returned earlier and
  // the callback's pointer stay good.
  streams_.push_back(std::make_unique<EngineStream>(paths, sinceWhen));
  return *streams_.back();
}

std::shared_ptr<fsevents::Command> SteppedEngine::post(fsevents::Command::Kind kind, EngineStream &stream) {
  auto command = std::make_shared<fsevents::Command>();
  command->kind = kind;
  command->stream = &stream.stream();
  engine_.post(command);
  return command;
}

bool SteppedEngine::stepUntil(const std::function<bool()> &done) {
  return testing_support::waitFor(
      done,
      [this] {
        engine_.step();
        deliver();
        std::this_thread::yield();
      },
      kStoreBound);
}

bool SteppedEngine::answered(const std::shared_ptr<fsevents::Command> &command) {
  // A turn that hands over no batch and is answered: the answer is what it holds now.
  EXPECT_TRUE(stepUntil([&] { return command->answer.given(); })) << "never answered";
  return command->answer.succeeded();
}

// Zero seconds: handles what is ready and returns, so the stepping loop never blocks here.
void SteppedEngine::deliver() { CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0, false); }

}  // namespace fsevents_tests

// A client of the events service for tests: a stream on real folders whose callback records
// every event, and a run loop turned until what the test waits for has arrived.
#ifndef FSEVENTS_TESTS_STREAM_RECORDER_H
#define FSEVENTS_TESTS_STREAM_RECORDER_H

#include <CoreServices/CoreServices.h>
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace fsevents_tests {

struct Seen {
  std::string path;
  FSEventStreamEventFlags flags;
  FSEventStreamEventId id;
  // Extended data only: the file id, -1 when the dictionary has none.
  long long fileId = -1;
};

struct StreamOptions {
  FSEventStreamCreateFlags flags = kFSEventStreamCreateFlagUseCFTypes | kFSEventStreamCreateFlagFileEvents;
  CFTimeInterval latency = 0.0;
  FSEventStreamEventId sinceWhen = kFSEventStreamEventIdSinceNow;
  // A device stream: the paths are relative to this device's root.
  std::optional<dev_t> device = std::nullopt;
};

class StreamRecorder {
 public:
  // Creates the stream and schedules it on this thread's run loop in the default mode.
  StreamRecorder(const std::vector<std::string> &paths, StreamOptions options = {});
  // Stops, invalidates and releases the stream (if the test has not done so).
  ~StreamRecorder();
  StreamRecorder(const StreamRecorder &) = delete;
  StreamRecorder &operator=(const StreamRecorder &) = delete;

  FSEventStreamRef stream() const { return stream_; }
  bool start() { return FSEventStreamStart(stream_); }
  // The stream is gone (the test or a callback released it): nothing left to tear down.
  void forget() { stream_ = nullptr; }

  // Turns this thread's run loop until `done` holds (generous bound); whether it did.
  bool runUntil(const std::function<bool()> &done);
  // Turns it until an event of `path` has all of `flags`; on failure says what did arrive.
  testing::AssertionResult waitForEvent(const std::string &path, FSEventStreamEventFlags flags = 0);
  // Turns it until `to` is reported renamed; the two events seen must be `from`, then `to`, with
  // consecutive ids.
  testing::AssertionResult waitForRenamePair(const std::string &from, const std::string &to);
  bool has(const std::string &path, FSEventStreamEventFlags flags = 0) const;
  // has(), without waiting (after a flush, say); on failure says what did arrive.
  testing::AssertionResult arrived(const std::string &path, FSEventStreamEventFlags flags = 0) const;

  const std::vector<Seen> &events() const { return events_; }
  const std::vector<size_t> &batchSizes() const { return batchSizes_; }
  // Runs inside the callback after each batch is recorded.
  std::function<void(StreamRecorder &)> afterBatch;

 private:
  static void callback(ConstFSEventStreamRef stream, void *info, size_t count, void *paths,
                       const FSEventStreamEventFlags flags[], const FSEventStreamEventId ids[]);
  void record(size_t count, void *paths, const FSEventStreamEventFlags flags[], const FSEventStreamEventId ids[]);
  // `failure`, followed by every event seen so far.
  testing::AssertionResult listSeen(testing::AssertionResult failure) const;

  FSEventStreamCreateFlags flags_;
  FSEventStreamRef stream_;
  std::vector<Seen> events_;
  std::vector<size_t> batchSizes_;
};

// A CFArray of CFStrings, owned by the caller.
CFArrayRef createStringArray(const std::vector<std::string> &texts);
std::string textOf(CFStringRef text);

}  // namespace fsevents_tests

#endif

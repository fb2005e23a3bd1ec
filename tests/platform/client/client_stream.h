// A client of the events service written the way common bindings of its C API are: the paths go
// into a mutable array made with capacity 1, the stream is scheduled on the run loop of the thread
// that drives it, and each event's path is read through CFStringGetCStringPtr, with
// CFStringGetCString when no pointer is at hand. Tests add their cases on top of it.
#ifndef FSEVENTS_TESTS_CLIENT_STREAM_H
#define FSEVENTS_TESTS_CLIENT_STREAM_H

#include <CoreServices/CoreServices.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace client {

struct Event {
  std::string path;
  FSEventStreamEventFlags flags;
  FSEventStreamEventId id;
  // CFStringGetCStringPtr gave the path; otherwise it came through the fallback.
  bool pathFromPointer;
  // With extended data: the file id, -1 when the entry has none.
  long long fileId = -1;
};

// What a binding asks for: CF types, and item-level events where the headers offer them.
constexpr FSEventStreamCreateFlags kClientFlags = kFSEventStreamCreateFlagUseCFTypes
#if MAC_OS_X_VERSION_MAX_ALLOWED >= MAC_OS_X_VERSION_10_7
                                                  | kFSEventStreamCreateFlagFileEvents
#endif
    ;

constexpr FSEventStreamEventFlags kCreatedFile = kFSEventStreamEventFlagItemCreated | kFSEventStreamEventFlagItemIsFile;

// The binding's road from a CFString to text: the direct pointer, else a copy.
std::string textOf(CFStringRef string, bool *fromPointer = nullptr);
// The paths as bindings hand them over: a mutable array made with capacity 1.
CFArrayRef createPathsArray(const std::vector<std::string> &paths);

class ClientStream {
 public:
  // Creates the stream and schedules it on this thread's run loop in the default mode.
  explicit ClientStream(const std::vector<std::string> &paths, FSEventStreamCreateFlags flags = kClientFlags,
                        FSEventStreamEventId sinceWhen = kFSEventStreamEventIdSinceNow, CFTimeInterval latency = 0.0);
  // Stop, Invalidate, Release: the documented order.
  ~ClientStream();
  ClientStream(const ClientStream &) = delete;
  ClientStream &operator=(const ClientStream &) = delete;

  FSEventStreamRef stream() const { return stream_; }
  bool start() { return FSEventStreamStart(stream_); }
  const std::vector<Event> &events() const { return events_; }
  // The first event of `path` that has all of `flags`, or null.
  const Event *find(const std::string &path, FSEventStreamEventFlags flags = 0) const;

  // Turns this thread's run loop until an event of `path` has all of `flags` (generous bound);
  // on failure says what did arrive.
  testing::AssertionResult waitForEvent(const std::string &path, FSEventStreamEventFlags flags = 0);
  // The same for an event with all of `flags` on any path.
  testing::AssertionResult waitForFlags(FSEventStreamEventFlags flags);

 private:
  static void callback(ConstFSEventStreamRef stream, void *info, size_t count, void *paths,
                       const FSEventStreamEventFlags flags[], const FSEventStreamEventId ids[]);

  testing::AssertionResult waitFor(const std::function<bool()> &arrived, const std::string &what);

  FSEventStreamCreateFlags flags_;
  FSEventStreamRef stream_ = nullptr;
  // Written by the callback, on the thread that turns the run loop.
  std::vector<Event> events_;
};

}  // namespace client

#endif

/*
 * Drives an events stream as a binding would and records what it delivers. The constructor creates
 * the stream and schedules it on the current thread's run loop; once started, events reach the
 * callback only while that loop is turned, which the wait methods do. The callback appends each
 * event to a list that the finders search and a failed wait prints. Construction, waiting and
 * destruction therefore belong on one thread.
 */
#include "client_stream.h"

#include <cstdio>

#include "wait_for.h"

namespace client {

// The caller owns the returned array and must release it.
CFArrayRef createPathsArray(const std::vector<std::string> &paths) {
  // Capacity 1 with several paths appended: the real arrays take it as a hint, and bindings rely on that.
  CFMutableArrayRef array = CFArrayCreateMutable(kCFAllocatorDefault, 1, &kCFTypeArrayCallBacks);
  for (const std::string &path : paths) {
    CFStringRef string = CFStringCreateWithCString(kCFAllocatorDefault, path.c_str(), kCFStringEncodingUTF8);
    CFArrayAppendValue(array, string);
    // The array's callbacks retained the string on appending, so this gives up only the creation
    // reference.
    CFRelease(string);
  }
  return array;
}

namespace {

std::string hex(FSEventStreamEventFlags flags) {
  // Room for "0x", the eight digits of a 32-bit value and the terminator, 11 characters in all.
  char text[16];
  std::snprintf(text, sizeof text, "0x%x", flags);
  return text;
}

}  // namespace

std::string textOf(CFStringRef string, bool *fromPointer) {
  const char *direct = CFStringGetCStringPtr(string, kCFStringEncodingUTF8);
  if (fromPointer != nullptr) *fromPointer = direct != nullptr;
  if (direct != nullptr) return direct;
  // The maximum size leaves out the terminating zero, hence the extra byte.
  std::vector<char> buffer(CFStringGetMaximumSizeForEncoding(CFStringGetLength(string), kCFStringEncodingUTF8) + 1);
  if (!CFStringGetCString(string, buffer.data(), static_cast<CFIndex>(buffer.size()), kCFStringEncodingUTF8))
    return "<not UTF-8>";
  return buffer.data();
}

ClientStream::ClientStream(const std::vector<std::string> &paths, FSEventStreamCreateFlags flags,
                           FSEventStreamEventId sinceWhen, CFTimeInterval latency)
    : flags_(flags) {
  // The stream keeps a bare pointer to this object, without retain or release callbacks, so the
  // object must stay at its address until the destructor has invalidated the stream.
  FSEventStreamContext context = {0, this, nullptr, nullptr, nullptr};
  CFArrayRef pathsToWatch = createPathsArray(paths);
  stream_ = FSEventStreamCreate(kCFAllocatorDefault, callback, &context, pathsToWatch, sinceWhen, latency, flags);
  CFRelease(pathsToWatch);
  if (stream_ != nullptr) FSEventStreamScheduleWithRunLoop(stream_, CFRunLoopGetCurrent(), kCFRunLoopDefaultMode);
}

ClientStream::~ClientStream() {
  if (stream_ == nullptr) return;
  FSEventStreamStop(stream_);
  FSEventStreamInvalidate(stream_);
  FSEventStreamRelease(stream_);
}

// Flags of 0 match any event of the path. The pointer goes into the event vector, so a later event
// may leave it dangling; use it before turning the run loop again.
const Event *ClientStream::find(const std::string &path, FSEventStreamEventFlags flags) const {
  for (const Event &event : events_)
    if (event.path == path && (event.flags & flags) == flags) return &event;
  return nullptr;
}

testing::AssertionResult ClientStream::waitForEvent(const std::string &path, FSEventStreamEventFlags flags) {
  return waitFor([&] { return find(path, flags) != nullptr; }, path + " with flags " + hex(flags));
}

testing::AssertionResult ClientStream::waitForFlags(FSEventStreamEventFlags flags) {
  return waitFor(
      [&] {
        for (const Event &event : events_)
          if ((event.flags & flags) == flags) return true;
        return false;
      },
      "any path with flags " + hex(flags));
}

testing::AssertionResult ClientStream::waitFor(const std::function<bool()> &arrived, const std::string &what) {
  // Each turn lasts at most 0.05 seconds and ends early once a source is handled, so the condition
  // is tested again soon after an event arrives.
  if (testing_support::waitFor(arrived, [] { CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.05, true); }))
    return testing::AssertionSuccess();
  testing::AssertionResult failure = testing::AssertionFailure();
  failure << "no event for " << what << "; seen:";
  for (const Event &event : events_) failure << "\n  " << event.path << " " << hex(event.flags) << " " << event.id;
  return failure;
}

void ClientStream::callback(ConstFSEventStreamRef, void *info, size_t count, void *paths,
                            const FSEventStreamEventFlags flags[], const FSEventStreamEventId ids[]) {
  ClientStream *self = static_cast<ClientStream *>(info);
  // Holds only for streams created with the CF types flag; without it the paths come as C strings.
  CFArrayRef eventPaths = static_cast<CFArrayRef>(paths);
  for (size_t i = 0; i < count; ++i) {
    Event event{{}, flags[i], ids[i], false};
    CFTypeRef entry = CFArrayGetValueAtIndex(eventPaths, static_cast<CFIndex>(i));
    // With extended data each entry is a dictionary holding the path and perhaps a file id;
    // otherwise the entry is the path string itself. An absent id leaves the field at -1.
    if (self->flags_ & kFSEventStreamCreateFlagUseExtendedData) {
      auto dictionary = static_cast<CFDictionaryRef>(entry);
      entry = CFDictionaryGetValue(dictionary, kFSEventStreamEventExtendedDataPathKey);
      auto fileId = static_cast<CFNumberRef>(CFDictionaryGetValue(dictionary, kFSEventStreamEventExtendedFileIDKey));
      if (fileId != nullptr) CFNumberGetValue(fileId, kCFNumberLongLongType, &event.fileId);
    }
    event.path = textOf(static_cast<CFStringRef>(entry), &event.pathFromPointer);
    self->events_.push_back(std::move(event));
  }
}

}  // namespace client

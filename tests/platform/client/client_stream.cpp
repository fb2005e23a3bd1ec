#include "client_stream.h"

#include <cstdio>

#include "wait_for.h"

namespace client {
namespace {

CFArrayRef createPathsArray(const std::vector<std::string> &paths) {
  // Capacity 1 with several paths appended: the real arrays take it as a hint, and bindings rely on that.
  CFMutableArrayRef array = CFArrayCreateMutable(kCFAllocatorDefault, 1, &kCFTypeArrayCallBacks);
  for (const std::string &path : paths) {
    CFStringRef string = CFStringCreateWithCString(kCFAllocatorDefault, path.c_str(), kCFStringEncodingUTF8);
    CFArrayAppendValue(array, string);
    CFRelease(string);
  }
  return array;
}

std::string hex(FSEventStreamEventFlags flags) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%x", flags);
  return text;
}

}  // namespace

std::string textOf(CFStringRef string, bool *fromPointer) {
  const char *direct = CFStringGetCStringPtr(string, kCFStringEncodingUTF8);
  if (fromPointer != nullptr) *fromPointer = direct != nullptr;
  if (direct != nullptr) return direct;
  std::vector<char> buffer(CFStringGetMaximumSizeForEncoding(CFStringGetLength(string), kCFStringEncodingUTF8) + 1);
  if (!CFStringGetCString(string, buffer.data(), static_cast<CFIndex>(buffer.size()), kCFStringEncodingUTF8))
    return "<not UTF-8>";
  return buffer.data();
}

ClientStream::ClientStream(const std::vector<std::string> &paths, FSEventStreamCreateFlags flags,
                           FSEventStreamEventId sinceWhen, CFTimeInterval latency) {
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

const Event *ClientStream::find(const std::string &path, FSEventStreamEventFlags flags) const {
  for (const Event &event : events_)
    if (event.path == path && (event.flags & flags) == flags) return &event;
  return nullptr;
}

testing::AssertionResult ClientStream::waitForEvent(const std::string &path, FSEventStreamEventFlags flags) {
  const bool arrived = testing_support::waitFor([&] { return find(path, flags) != nullptr; },
                                                [] { CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.05, true); });
  if (arrived) return testing::AssertionSuccess();
  testing::AssertionResult failure = testing::AssertionFailure();
  failure << "no event for " << path << " with flags " << hex(flags) << "; seen:";
  for (const Event &event : events_) failure << "\n  " << event.path << " " << hex(event.flags) << " " << event.id;
  return failure;
}

void ClientStream::callback(ConstFSEventStreamRef, void *info, size_t count, void *paths,
                            const FSEventStreamEventFlags flags[], const FSEventStreamEventId ids[]) {
  ClientStream *self = static_cast<ClientStream *>(info);
  CFArrayRef eventPaths = static_cast<CFArrayRef>(paths);
  for (size_t i = 0; i < count; ++i) {
    Event event{{}, flags[i], ids[i], false};
    event.path = textOf(static_cast<CFStringRef>(CFArrayGetValueAtIndex(eventPaths, static_cast<CFIndex>(i))),
                        &event.pathFromPointer);
    self->events_.push_back(std::move(event));
  }
}

}  // namespace client

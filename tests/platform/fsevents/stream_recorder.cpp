/*
 * Turns the callbacks of one FSEvents stream into a list that tests can search. The constructor
 * passes the recorder itself as the stream's info, the static callback hands each batch to it, and
 * the waiting methods turn the run loop until the list holds what they look for. Everything
 * happens on the thread that built the recorder, so the lists have no lock, and that same thread
 * must do the waiting. The stream must be started before a wait can see anything.
 */
#include "stream_recorder.h"

#include <cstdio>
#include <vector>

#include "wait_for.h"

namespace fsevents_tests {
namespace {

std::string hex(FSEventStreamEventFlags flags) {
  // The longest text is "0x", eight digits and the terminator, 11 characters.
  char text[16];
  std::snprintf(text, sizeof text, "0x%x", flags);
  return text;
}

}  // namespace

CFArrayRef createStringArray(const std::vector<std::string> &texts) {
  CFMutableArrayRef array = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
  for (const std::string &text : texts) {
    CFStringRef string = CFStringCreateWithCString(nullptr, text.c_str(), kCFStringEncodingUTF8);
    CFArrayAppendValue(array, string);
    // The array retains what is appended, so the local reference is dropped at once and the
    // strings live as long as the array.
    CFRelease(string);
  }
  return array;
}

std::string textOf(CFStringRef text) {
  // The length counts UTF-16 units, so the buffer is sized for the worst case in UTF-8, plus one
  // for the terminator.
  std::vector<char> buffer(CFStringGetMaximumSizeForEncoding(CFStringGetLength(text), kCFStringEncodingUTF8) + 1);
  CFStringGetCString(text, buffer.data(), static_cast<CFIndex>(buffer.size()), kCFStringEncodingUTF8);
  return buffer.data();
}

// The flags are kept because they decide how the callback's paths must be read. The context has no
// retain function, so the recorder has to outlive its stream.
StreamRecorder::StreamRecorder(const std::vector<std::string> &paths, StreamOptions options) : flags_(options.flags) {
  FSEventStreamContext context{0, this, nullptr, nullptr, nullptr};
  CFArrayRef array = createStringArray(paths);
  stream_ = options.device ? FSEventStreamCreateRelativeToDevice(nullptr, callback, &context, *options.device, array,
                                                                   options.sinceWhen, options.latency, options.flags)
                           : FSEventStreamCreate(nullptr, callback, &context, array, options.sinceWhen,
                                                 options.latency, options.flags);
  CFRelease(array);
  // A refused creation leaves the stream null, with nothing to schedule or tear down.
  if (stream_ != nullptr) FSEventStreamScheduleWithRunLoop(stream_, CFRunLoopGetCurrent(), kCFRunLoopDefaultMode);
}

StreamRecorder::~StreamRecorder() {
  if (stream_ == nullptr) return;
  FSEventStreamStop(stream_);
  FSEventStreamInvalidate(stream_);
  FSEventStreamRelease(stream_);
}

bool StreamRecorder::runUntil(const std::function<bool()> &done) {
  // A turn lasts at most 0.05 seconds and returns after one handled source, so the condition is
  // tested again soon after each batch.
  return testing_support::waitFor(done, [] { CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.05, true); });
}

// Extra flags on the event are allowed: 0x10100 satisfies a request for 0x100. A request for 0
// matches any event of the path.
bool StreamRecorder::has(const std::string &path, FSEventStreamEventFlags flags) const {
  for (const Seen &seen : events_)
    if (seen.path == path && (seen.flags & flags) == flags) return true;
  return false;
}

testing::AssertionResult StreamRecorder::arrived(const std::string &path, FSEventStreamEventFlags flags) const {
  if (has(path, flags)) return testing::AssertionSuccess();
  return listSeen(testing::AssertionFailure() << "no event for " << path << " with flags " << hex(flags));
}

testing::AssertionResult StreamRecorder::waitForEvent(const std::string &path, FSEventStreamEventFlags flags) {
  // The outcome is ignored because the check below looks again and words the failure.
  runUntil([&] { return has(path, flags); });
  return arrived(path, flags);
}

// Waits for the new name only, since it is reported second. Exactly two events may have been
// recorded in all, such as ids 41 and 42, so the recorder must have seen nothing before the
// rename.
testing::AssertionResult StreamRecorder::waitForRenamePair(const std::string &from, const std::string &to) {
  testing::AssertionResult arrived = waitForEvent(to, kFSEventStreamEventFlagItemRenamed);
  if (!arrived) return arrived;
  if (events_.size() == 2 && events_[0].path == from && events_[1].id == events_[0].id + 1)
    return testing::AssertionSuccess();
  return listSeen(testing::AssertionFailure() << "not " << from << " then " << to << " with consecutive ids");
}

testing::AssertionResult StreamRecorder::listSeen(testing::AssertionResult failure) const {
  failure << "; seen:";
  for (const Seen &seen : events_) failure << "\n  " << seen.path << " " << hex(seen.flags) << " " << seen.id;
  return failure;
}

void StreamRecorder::callback(ConstFSEventStreamRef, void *info, size_t count, void *paths,
                              const FSEventStreamEventFlags flags[], const FSEventStreamEventId ids[]) {
  StreamRecorder *recorder = static_cast<StreamRecorder *>(info);
  recorder->record(count, paths, flags, ids);
  // Runs last and nothing touches the recorder afterwards, so the hook sees the whole batch and
  // may release the stream, provided it calls forget().
  if (recorder->afterBatch) recorder->afterBatch(*recorder);
}

void StreamRecorder::record(size_t count, void *paths, const FSEventStreamEventFlags flags[],
                            const FSEventStreamEventId ids[]) {
  batchSizes_.push_back(count);
  for (size_t i = 0; i < count; ++i) {
    Seen seen{"", flags[i], ids[i]};
    // The creation flags fix the layout of the paths: C strings without CF types, dictionaries
    // with extended data, otherwise CFStrings. Casting to the wrong one would read unrelated
    // memory.
    if (!(flags_ & kFSEventStreamCreateFlagUseCFTypes)) {
      seen.path = static_cast<const char *const *>(paths)[i];
    } else if (flags_ & kFSEventStreamCreateFlagUseExtendedData) {
      // The entry and its values are borrowed from the array, so they are copied out here and not
      // released.
      CFDictionaryRef entry = static_cast<CFDictionaryRef>(CFArrayGetValueAtIndex(static_cast<CFArrayRef>(paths), i));
      seen.path = textOf(static_cast<CFStringRef>(CFDictionaryGetValue(entry, kFSEventStreamEventExtendedDataPathKey)));
      CFNumberRef fileId = static_cast<CFNumberRef>(CFDictionaryGetValue(entry, kFSEventStreamEventExtendedFileIDKey));
      if (fileId != nullptr) CFNumberGetValue(fileId, kCFNumberSInt64Type, &seen.fileId);
    } else {
      seen.path = textOf(static_cast<CFStringRef>(CFArrayGetValueAtIndex(static_cast<CFArrayRef>(paths), i)));
    }
    events_.push_back(seen);
  }
}

}  // namespace fsevents_tests

// A stream's description says where its callback runs: on a run loop, or on a dispatch queue,
// named by address and label.
#include <dispatch/dispatch.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "stderr_capture.h"
#include "stream_recorder.h"

namespace fsevents_tests {
namespace {

// The Copy call gives the caller ownership, so the text is taken out before the description is
// released.
std::string describedText(FSEventStreamRef stream) {
  CFStringRef description = FSEventStreamCopyDescription(stream);
  std::string text = textOf(description);
  CFRelease(description);
  return text;
}

// The whole line is matched, from its three leading spaces to the newline, with the address as %p
// prints it.
std::string queueLine(dispatch_queue_t queue, const char *label) {
  char address[32];
  std::snprintf(address, sizeof address, "%p", static_cast<void *>(queue));
  return std::string("   dispatchQueue = ") + address + " ('" + label + "')\n";
}

// kQueueLeft is a stream put on the queue and then taken off it again.
enum class Home { kRunLoop, kQueue, kQueueLeft };

struct DescribedHome {
  const char *name;
  Home place;
};

void PrintTo(const DescribedHome &home, std::ostream *out) { *out << home.name; }

class StreamDescription : public testing::TestWithParam<DescribedHome> {};

TEST_P(StreamDescription, NamesTheQueueOnlyWhileTheStreamIsOnOne) {
  const char *label = "org.example.watcher";
  dispatch_queue_t queue = dispatch_queue_create(label, nullptr);
  // The stream is never started, so this callback has nothing to receive; it only fills the
  // required argument.
  FSEventStreamCallback nothingToDo = [](ConstFSEventStreamRef, void *, size_t, void *, const FSEventStreamEventFlags[],
                                         const FSEventStreamEventId[]) {};
  CFArrayRef paths = createStringArray({"/tmp"});
  FSEventStreamRef stream = FSEventStreamCreate(nullptr, nothingToDo, nullptr, paths, kFSEventStreamEventIdSinceNow,
                                                0.5, kFSEventStreamCreateFlagUseCFTypes);
  CFRelease(paths);
  if (GetParam().place == Home::kRunLoop)
    FSEventStreamScheduleWithRunLoop(stream, CFRunLoopGetCurrent(), kCFRunLoopDefaultMode);
  else
    FSEventStreamSetDispatchQueue(stream, queue);
  // kQueueLeft took the else branch above, so it is on the queue by now; a null queue takes it
  // off.
  if (GetParam().place == Home::kQueueLeft) FSEventStreamSetDispatchQueue(stream, nullptr);
  const std::string text = describedText(stream);
  // Off a queue, the bare word is searched for, so a leftover line fails whatever address or label
  // it carries.
  if (GetParam().place == Home::kQueue)
    EXPECT_NE(text.find(queueLine(queue, label)), std::string::npos) << text;
  else
    EXPECT_EQ(text.find("dispatchQueue"), std::string::npos) << text;
  {
    testing_support::StderrCapture capture;
    FSEventStreamShow(stream);
    // FSEventStreamShow must write to stderr exactly what the copied description said, so nothing
    // may change the stream between the two.
    EXPECT_EQ(capture.text(), text);
  }
  // Invalidating takes the stream off its run loop or queue and has to precede the release; the
  // queue goes last.
  FSEventStreamInvalidate(stream);
  FSEventStreamRelease(stream);
  dispatch_release(queue);
}

// The parameter's name ends the test's name, as in
// NamesTheQueueOnlyWhileTheStreamIsOnOne/OnAQueue, so it must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(StreamApi, StreamDescription,
                         testing::Values(DescribedHome{"OnARunLoop", Home::kRunLoop},
                                         DescribedHome{"OnAQueue", Home::kQueue},
                                         DescribedHome{"TakenOffItsQueue", Home::kQueueLeft}),
                         [](const testing::TestParamInfo<DescribedHome> &info) { return info.param.name; });

}  // namespace
}  // namespace fsevents_tests

// A plain client of the service's C functions that prints each file event with its file id, which
// neither the class nor fsevents-watch passes on: the stress harness checks rename pairs with it.
//   stress_id_stream ROOT LATENCY
// One line per event, "ID FLAGS FILEID HEXPATH" (FILEID -1 when the event has none); "ready" on
// standard error once the stream has started. Runs until killed.
#include <CoreServices/CoreServices.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::string hexOf(const std::string &bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : bytes) {
    hex += digits[c >> 4];
    hex += digits[c & 15];
  }
  return hex;
}

std::string bytesOf(CFStringRef text) {
  if (text == nullptr) return {};
  const CFIndex size = CFStringGetMaximumSizeForEncoding(CFStringGetLength(text), kCFStringEncodingUTF8) + 1;
  std::vector<char> buffer(static_cast<size_t>(size));
  if (!CFStringGetCString(text, buffer.data(), size, kCFStringEncodingUTF8)) return {};
  return buffer.data();
}

long long fileIdOf(CFDictionaryRef entry) {
  const auto number = static_cast<CFNumberRef>(CFDictionaryGetValue(entry, kFSEventStreamEventExtendedFileIDKey));
  long long id = -1;
  if (number == nullptr || !CFNumberGetValue(number, kCFNumberSInt64Type, &id)) return -1;
  return id;
}

void printEvents(ConstFSEventStreamRef, void *, size_t count, void *paths, const FSEventStreamEventFlags flags[],
                 const FSEventStreamEventId ids[]) {
  const auto entries = static_cast<CFArrayRef>(paths);
  for (size_t i = 0; i < count; ++i) {
    const auto entry = static_cast<CFDictionaryRef>(CFArrayGetValueAtIndex(entries, static_cast<CFIndex>(i)));
    const auto path = static_cast<CFStringRef>(CFDictionaryGetValue(entry, kFSEventStreamEventExtendedDataPathKey));
    std::printf("%llu %u %lld %s\n", static_cast<unsigned long long>(ids[i]), static_cast<unsigned>(flags[i]),
                fileIdOf(entry), hexOf(bytesOf(path)).c_str());
  }
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: stress_id_stream ROOT LATENCY\n");
    return 2;
  }
  CFStringRef root = CFStringCreateWithCString(kCFAllocatorDefault, argv[1], kCFStringEncodingUTF8);
  const void *values[] = {root};
  CFArrayRef paths = CFArrayCreate(kCFAllocatorDefault, values, 1, &kCFTypeArrayCallBacks);
  FSEventStreamContext context = {0, nullptr, nullptr, nullptr, nullptr};
  FSEventStreamRef stream = FSEventStreamCreate(
      kCFAllocatorDefault, printEvents, &context, paths, kFSEventStreamEventIdSinceNow, std::atof(argv[2]),
      kFSEventStreamCreateFlagFileEvents | kFSEventStreamCreateFlagUseCFTypes | kFSEventStreamCreateFlagUseExtendedData);
  CFRelease(paths);
  CFRelease(root);
  FSEventStreamScheduleWithRunLoop(stream, CFRunLoopGetCurrent(), kCFRunLoopDefaultMode);
  if (!FSEventStreamStart(stream)) {
    std::fprintf(stderr, "stress_id_stream: the stream did not start\n");
    return 1;
  }
  std::fprintf(stderr, "ready\n");
  CFRunLoopRun();
  return 0;
}

/* A program written against Apple's FSEvents API, as it would be on macOS: it watches a folder,
   makes a file in it and waits for the file's event. Built against the installed stand-ins with
   nothing but what pkg-config (or the CMake package) gives. */
#include <CoreServices/CoreServices.h>
#include <stdbool.h>
#include <stdio.h>
#include <string.h>

static char wanted[4096];
static int seen;

static void changed(ConstFSEventStreamRef stream, void *info, size_t count, void *paths,
                    const FSEventStreamEventFlags flags[], const FSEventStreamEventId ids[]) {
  (void)stream;
  (void)info;
  (void)ids;
  char **names = paths;
  for (size_t i = 0; i < count; ++i) {
    printf("event %s 0x%x\n", names[i], (unsigned)flags[i]);
    if (strcmp(names[i], wanted) == 0 && (flags[i] & kFSEventStreamEventFlagItemCreated)) seen = 1;
  }
  if (seen) CFRunLoopStop(CFRunLoopGetCurrent());
}

int main(int argc, char **argv) {
  if (argc != 2) return 2;
  snprintf(wanted, sizeof wanted, "%s/hello", argv[1]);
  CFStringRef folder = CFStringCreateWithCString(NULL, argv[1], kCFStringEncodingUTF8);
  CFArrayRef folders = CFArrayCreate(NULL, (const void **)&folder, 1, &kCFTypeArrayCallBacks);
  FSEventStreamRef stream = FSEventStreamCreate(NULL, changed, NULL, folders, kFSEventStreamEventIdSinceNow, 0.05,
                                                kFSEventStreamCreateFlagFileEvents);
  CFRelease(folders);
  CFRelease(folder);
  FSEventStreamScheduleWithRunLoop(stream, CFRunLoopGetCurrent(), kCFRunLoopDefaultMode);
  if (!FSEventStreamStart(stream)) return 1;
  FILE *file = fopen(wanted, "w");
  if (file == NULL) return 1;
  fclose(file);
  for (int turns = 0; !seen && turns < 60; ++turns) CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.5, false);
  FSEventStreamStop(stream);
  FSEventStreamInvalidate(stream);
  FSEventStreamRelease(stream);
  puts(seen ? "received" : "nothing received");
  return seen ? 0 : 1;
}

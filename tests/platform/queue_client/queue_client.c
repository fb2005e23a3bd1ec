// A client of the events service written as programs for macOS are since run-loop scheduling was
// deprecated: the stream goes on a serial dispatch queue, its callback runs there, and the rest of
// the program reads what the callback saw through work on that same queue. The watched path is
// made canonical the way common bindings do it, with the CFURL calls, and event paths are read
// through CFStringCreateCopy and CFStringGetBytes. It includes nothing but CoreServices.h for the
// C library calls it makes (free, strncpy, snprintf, false): the umbrella headers bring them in.
// Built with blocks (clang -fblocks), it uses the block forms of the dispatch calls; otherwise the
// _f forms.
#include <CoreServices/CoreServices.h>
#include <sys/stat.h>
#include <unistd.h>

enum { kMaxSeen = 512, kPathBytes = 1024 };

static int passed, failed;

static void check(bool ok, const char *what) {
  if (ok) {
    ++passed;
  } else {
    ++failed;
    fprintf(stderr, "FAILED: %s\n", what);
  }
}

struct Seen {
  char path[kPathBytes];
  FSEventStreamEventFlags flags;
};

// Touched only by work on the stream's queue (the callback and the program's queries).
struct Client {
  struct Seen seen[kMaxSeen];
  size_t count;
  int callbacks;
  int running;
  FSEventStreamEventId lastId;
  bool offTheQueue;
  bool overlapped;
  bool outOfOrder;
  bool released;
};

static int onTheQueue;

// The text of a string, as a binding copies it out (the caller frees it).
static char *copyText(CFStringRef string) {
  CFStringRef copy = CFStringCreateCopy(kCFAllocatorDefault, string);
  const CFRange all = CFRangeMake(0, CFStringGetLength(copy));
  CFIndex needed = 0;
  CFStringGetBytes(copy, all, kCFStringEncodingUTF8, 0, false, NULL, 0, &needed);
  char *text = malloc((size_t)needed + 1);
  CFIndex used = 0;
  CFStringGetBytes(copy, all, kCFStringEncodingUTF8, 0, false, (UInt8 *)text, needed, &used);
  text[used] = '\0';
  CFRelease(copy);
  return text;
}

static void record(struct Client *client, CFStringRef path, FSEventStreamEventFlags flags, FSEventStreamEventId id) {
  if (client->lastId != 0 && id <= client->lastId) client->outOfOrder = true;
  client->lastId = id;
  if (client->count == kMaxSeen) return;
  struct Seen *seen = &client->seen[client->count++];
  char *text = copyText(path);
  strncpy(seen->path, text, kPathBytes - 1);
  seen->path[kPathBytes - 1] = '\0';
  free(text);
  seen->flags = flags;
}

static void callback(ConstFSEventStreamRef stream, void *info, size_t numEvents, void *eventPaths,
                     const FSEventStreamEventFlags eventFlags[], const FSEventStreamEventId eventIds[]) {
  (void)stream;
  struct Client *client = info;
  if (__atomic_add_fetch(&client->running, 1, __ATOMIC_SEQ_CST) > 1) client->overlapped = true;
  if (dispatch_get_specific(&onTheQueue) != &onTheQueue) client->offTheQueue = true;
  ++client->callbacks;
  for (size_t i = 0; i < numEvents; ++i)
    record(client, CFArrayGetValueAtIndex((CFArrayRef)eventPaths, (CFIndex)i), eventFlags[i], eventIds[i]);
  __atomic_sub_fetch(&client->running, 1, __ATOMIC_SEQ_CST);
}

static void releaseClient(const void *info) { ((struct Client *)info)->released = true; }

static bool saw(const struct Client *client, const char *path, FSEventStreamEventFlags flags) {
  for (size_t i = 0; i < client->count; ++i)
    if (strcmp(client->seen[i].path, path) == 0 && (client->seen[i].flags & flags) == flags) return true;
  return false;
}

struct Query {
  struct Client *client;
  const char *path;
  FSEventStreamEventFlags flags;
  bool found;
};

#ifndef __BLOCKS__
static void lookUp(void *context) {
  struct Query *query = context;
  query->found = saw(query->client, query->path, query->flags);
}
#endif

// Asks the queue, serialised with the callbacks, until the event is there (10 s at most).
static bool waitForEvent(dispatch_queue_t queue, struct Client *client, const char *path,
                         FSEventStreamEventFlags flags) {
  struct Query query = {client, path, flags, false};
  for (int tries = 0; tries < 10000 && !query.found; ++tries) {
#ifdef __BLOCKS__
    struct Query *q = &query;
    dispatch_sync(queue, ^{
      q->found = saw(q->client, q->path, q->flags);
    });
#else
    dispatch_sync_f(queue, &query, lookUp);
#endif
    if (!query.found) usleep(1000);
  }
  return query.found;
}

struct Count {
  const struct Client *client;
  int callbacks;
};

#ifndef __BLOCKS__
static void countCallbacks(void *context) {
  struct Count *count = context;
  count->callbacks = count->client->callbacks;
}
#endif

// Read on the queue: the callbacks that have run, and none running now.
static int callbacksSoFar(dispatch_queue_t queue, struct Client *client) {
#ifdef __BLOCKS__
  __block int count = 0;
  dispatch_sync(queue, ^{
    count = client->callbacks;
  });
  return count;
#else
  struct Count count = {client, 0};
  dispatch_sync_f(queue, &count, countCallbacks);
  return count.callbacks;
#endif
}

// Makes a path canonical as bindings do: the part that exists is resolved through a file reference
// URL, the missing rest appended again.
static char *copyCanonicalPath(const char *path) {
  CFURLRef given = CFURLCreateFromFileSystemRepresentation(NULL, (const UInt8 *)path, (CFIndex)strlen(path), false);
  CFURLRef placeholder = CFURLCopyAbsoluteURL(given);
  CFRelease(given);
  CFMutableArrayRef missing = CFArrayCreateMutable(NULL, 0, &kCFTypeArrayCallBacks);
  CFErrorRef error = NULL;
  while (!CFURLResourceIsReachable(placeholder, &error)) {
    check(CFEqual(CFErrorGetDomain(error), kCFErrorDomainPOSIX) && CFErrorGetCode(error) == ENOENT,
          "an unreachable path says why, in the POSIX domain");
    CFStringRef description = CFErrorCopyDescription(error);
    check(CFStringGetLength(description) > 0, "the error describes itself");
    CFRelease(description);
    CFRelease(error);
    error = NULL;
    CFStringRef last = CFURLCopyLastPathComponent(placeholder);
    CFArrayInsertValueAtIndex(missing, 0, last);
    CFRelease(last);
    CFURLRef parent = CFURLCreateCopyDeletingLastPathComponent(NULL, placeholder);
    CFRelease(placeholder);
    placeholder = parent;
  }
  CFURLRef reference = CFURLCreateFileReferenceURL(NULL, placeholder, NULL);
  CFRelease(placeholder);
  placeholder = CFURLCreateFilePathURL(NULL, reference, NULL);
  CFRelease(reference);
  for (CFIndex i = 0; i < CFArrayGetCount(missing); ++i) {
    CFURLRef longer = CFURLCreateCopyAppendingPathComponent(NULL, placeholder, CFArrayGetValueAtIndex(missing, i), true);
    CFRelease(placeholder);
    placeholder = longer;
  }
  CFRelease(missing);
  CFStringRef canonical = CFURLCopyFileSystemPath(placeholder, kCFURLPOSIXPathStyle);
  CFRelease(placeholder);
  char *text = copyText(canonical);
  CFRelease(canonical);
  return text;
}

static FSEventStreamRef createStream(const char *root, struct Client *client) {
  FSEventStreamContext context = {0, client, NULL, releaseClient, NULL};
  CFStringRef path = CFStringCreateWithCString(NULL, root, kCFStringEncodingUTF8);
  CFArrayRef paths = CFArrayCreate(NULL, (const void **)&path, 1, &kCFTypeArrayCallBacks);
  CFRelease(path);
  FSEventStreamRef stream =
      FSEventStreamCreate(NULL, callback, &context, paths, kFSEventStreamEventIdSinceNow, 0.0,
                          kFSEventStreamCreateFlagUseCFTypes | kFSEventStreamCreateFlagFileEvents);
  CFRelease(paths);
  return stream;
}

static void writeFile(const char *path) {
  FILE *file = fopen(path, "w");
  if (file == NULL) return;
  fputs("x", file);
  fclose(file);
}

static void watchOnTheQueue(const char *watched, const char *realFolder) {
  struct Client *client = calloc(1, sizeof *client);
  dispatch_queue_t queue = dispatch_queue_create("org.example.fsevents-client", DISPATCH_QUEUE_SERIAL);
  dispatch_queue_set_specific(queue, &onTheQueue, &onTheQueue, NULL);
  check(strcmp(dispatch_queue_get_label(queue), "org.example.fsevents-client") == 0, "the queue keeps its label");
  // A binding holds the queue for as long as its stream uses it.
  dispatch_retain(queue);
  FSEventStreamRef stream = createStream(watched, client);
  FSEventStreamSetDispatchQueue(stream, queue);
  // A stream on a queue is not put on a run loop too: the call says so and does nothing.
  FSEventStreamScheduleWithRunLoop(stream, CFRunLoopGetCurrent(), kCFRunLoopDefaultMode);
  check(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.0, false) == kCFRunLoopRunFinished,
        "the refused run loop has nothing scheduled");
  check(FSEventStreamStart(stream), "a stream on a queue starts");

  char path[kPathBytes] = "";
  for (int i = 0; i < 20; ++i) {
    snprintf(path, sizeof path, "%s/file %d", realFolder, i);
    writeFile(path);
  }
  check(waitForEvent(queue, client, path, kFSEventStreamEventFlagItemCreated | kFSEventStreamEventFlagItemIsFile),
        "the last file's creation arrives on the queue, under the canonical path");

  FSEventStreamStop(stream);
  FSEventStreamInvalidate(stream);
  const int callbacksAtInvalidation = callbacksSoFar(queue, client);
  snprintf(path, sizeof path, "%s/after the invalidation", realFolder);
  writeFile(path);
  FSEventStreamRelease(stream);
  // Work submitted now runs after anything the stream had put on the queue.
  check(callbacksSoFar(queue, client) == callbacksAtInvalidation, "no callback began after the invalidation");
  check(!client->offTheQueue, "every callback ran on the stream's queue");
  check(!client->overlapped, "no two callbacks ran at once");
  check(!client->outOfOrder, "ids rise from batch to batch");
  check(!saw(client, path, 0), "nothing after the invalidation was delivered");
  check(client->released, "the context was released with the stream");
  dispatch_release(queue);
  dispatch_release(queue);
  free(client);
}

struct MainWork {
  bool ran;
  bool onTheMainRunLoop;
};

static void onTheMainQueue(void *context) {
  struct MainWork *work = context;
  work->ran = true;
  work->onTheMainRunLoop = CFRunLoopGetCurrent() == CFRunLoopGetMain();
  CFRunLoopStop(CFRunLoopGetMain());
}

// The main queue is served by the main thread's run loop.
static void workOnTheMainQueue(void) {
  struct MainWork work = {false, false};
#ifdef __BLOCKS__
  struct MainWork *w = &work;
  dispatch_async(dispatch_get_main_queue(), ^{
    onTheMainQueue(w);
  });
#else
  dispatch_async_f(dispatch_get_main_queue(), &work, onTheMainQueue);
#endif
  CFRunLoopRunInMode(kCFRunLoopDefaultMode, 10.0, false);
  check(work.ran && work.onTheMainRunLoop, "main-queue work runs on the main thread's run loop");
}

static void removeFolder(const char *folder) {
  char path[kPathBytes];
  for (int i = 0; i < 20; ++i) {
    snprintf(path, sizeof path, "%s/file %d", folder, i);
    unlink(path);
  }
  snprintf(path, sizeof path, "%s/after the invalidation", folder);
  unlink(path);
  rmdir(folder);
}

int main(void) {
  const char *temporary = getenv("TMPDIR") != NULL ? getenv("TMPDIR") : "/tmp";
  char folder[kPathBytes / 2], link[kPathBytes / 2 + 8], missing[kPathBytes], expected[kPathBytes];
  snprintf(folder, sizeof folder, "%s/fsevents-queue-client-XXXXXX", temporary);
  if (mkdtemp(folder) == NULL) return 2;
  char *real = copyCanonicalPath(folder);
  snprintf(link, sizeof link, "%s.link", folder);
  if (symlink(real, link) != 0) return 2;

  snprintf(missing, sizeof missing, "%s/not yet/there", link);
  snprintf(expected, sizeof expected, "%s/not yet/there", real);
  char *canonical = copyCanonicalPath(missing);
  check(strcmp(canonical, expected) == 0, "the missing rest of a path is appended to its resolved part");
  free(canonical);

  char *watched = copyCanonicalPath(link);
  check(strcmp(watched, real) == 0, "a link is resolved through its file reference URL");
  watchOnTheQueue(watched, real);
  free(watched);
  workOnTheMainQueue();

  unlink(link);
  removeFolder(real);
  free(real);
  printf("%d passed, %d failed\n", passed, failed);
  return failed == 0 ? 0 : 1;
}

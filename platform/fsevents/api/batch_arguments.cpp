/*
 * Turns a batch of events into the parallel arrays a stream callback receives, where one index
 * means the same event in paths, flags and ids. The constructor settles the form of the paths from
 * the stream's flags, and a non-null `cfPaths_` records that choice for `paths()` and the
 * destructor.
 */
#include "batch_arguments.h"

#include "cf_text.h"

namespace fsevents {
namespace {

CFTypeRef createExtendedData(const Event &event) {
  CFStringRef path = createPathString(event.path);
  SInt64 inode = static_cast<SInt64>(event.inode);
  CFNumberRef fileId = CFNumberCreate(nullptr, kCFNumberSInt64Type, &inode);
  const void *keys[] = {kFSEventStreamEventExtendedDataPathKey, kFSEventStreamEventExtendedFileIDKey};
  const void *values[] = {path, fileId};
  // An item whose inode is unknown (it is gone) has no file id.
  CFIndex count = event.inode != 0 ? 2 : 1;
  // Reads just the first `count` pairs: for inode 0 that is the path alone, though `fileId` exists
  // and still needs its release.
  CFDictionaryRef entry = CFDictionaryCreate(nullptr, keys, values, count, &kCFTypeDictionaryKeyCallBacks,
                                             &kCFTypeDictionaryValueCallBacks);
  CFRelease(path);
  CFRelease(fileId);
  return entry;
}

CFArrayRef createPathArray(const Batch &batch, bool extended) {
  CFMutableArrayRef paths = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
  for (const Event &event : batch.events) {
    CFTypeRef value = extended ? createExtendedData(event) : createPathString(event.path);
    CFArrayAppendValue(paths, value);
    // The array retained the value on append, so this leaves it the sole owner.
    CFRelease(value);
  }
  return paths;
}

}  // namespace

BatchArguments::BatchArguments(const Batch &batch, FSEventStreamCreateFlags flags) {
  for (const Event &event : batch.events) {
    flags_.push_back(event.flags);
    ids_.push_back(event.id);
  }
  if (flags & kFSEventStreamCreateFlagUseCFTypes) {
    // Extended data counts only together with CF types; requested alone, it still yields C
    // strings.
    cfPaths_ = createPathArray(batch, flags & kFSEventStreamCreateFlagUseExtendedData);
    return;
  }
  // The strings stay in `batch`, which outlives the callback.
  for (const Event &event : batch.events) cPaths_.push_back(event.path.c_str());
}

BatchArguments::~BatchArguments() {
  if (cfPaths_ != nullptr) CFRelease(cfPaths_);
}

// Yields the CFArrayRef itself or a `const char **`, valid while this object lives.
void *BatchArguments::paths() {
  if (cfPaths_ != nullptr) return const_cast<void *>(static_cast<const void *>(cfPaths_));
  return cPaths_.data();
}

}  // namespace fsevents

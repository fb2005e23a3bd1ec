/*
 * Turns host strings and folder items into CFStrings and gathers them into CFArrays. Each path is
 * created with one reference, which the append step or the single-path function gives up once the
 * array has retained the string. An element without a path is either skipped or, for strings only,
 * replaced as the caller's MissingPath asks, so an array can end up shorter than the host's.
 */
#include "fsevents/path_collection.h"

#include <cstdlib>

#include "convert/folder_item_path.h"
#include "convert/rbstring_to_cfstring.h"
#include "convert/string_arrays.h"

namespace {

// The argument is a last index, not a count: 2 gives a capacity of 3, and -1, an empty host array,
// gives 0.
CFMutableArrayRef CreatePathArray(RBInteger upperBound) {
  // Capacity 0 is unlimited, which an empty list does not mind.
  return CFArrayCreateMutable(nullptr, upperBound >= 0 ? upperBound + 1 : 0, &kCFTypeArrayCallBacks);
}

// Consumes the reference to `path`, so callers can pass a fresh copy straight in; a null path adds
// nothing.
void AppendPath(CFMutableArrayRef paths, CFStringRef path) {
  if (!path) return;
  CFArrayAppendValue(paths, path);
  CFRelease(path);
}

}  // namespace

CFStringRef CopyStringPath(REALstring string, MissingPath missing) {
  CFStringRef path = RBString2CFString(string);
  // The literal is retained because callers release the result just as they would a string made by
  // the conversion.
  if (!path && missing == MissingPath::kDeviceRoot) path = static_cast<CFStringRef>(CFRetain(CFSTR("")));
  return path;
}

CFStringRef CopyFolderItemPath(REALfolderItem item) {
  char *posixPath = UnixFilePathUTF8(item);
  if (!posixPath) return nullptr;
  CFStringRef path = CFStringCreateWithCString(nullptr, posixPath, kCFStringEncodingUTF8);
  // CFStringCreateWithCString has copied the bytes by now, so the buffer can go even when the
  // creation gave null.
  free(posixPath);
  return path;
}

CFArrayRef CreateSinglePathArray(CFStringRef path) {
  if (!path) return nullptr;
  const void *values[] = {path};
  CFArrayRef paths = CFArrayCreate(nullptr, values, 1, &kCFTypeArrayCallBacks);
  CFRelease(path);
  return paths;
}

CFMutableArrayRef CreateStringPathArray(REALarrayString array, RBInteger upperBound, MissingPath missing) {
  CFMutableArrayRef paths = CreatePathArray(upperBound);
  if (!paths) return nullptr;
  for (RBInteger index = 0; index <= upperBound; ++index) {
    REALstring element = REALGetArrayString(array, index);
    AppendPath(paths, CopyStringPath(element, missing));
    ReleaseArrayString(element);
  }
  return paths;
}

CFMutableArrayRef CreateFolderItemPathArray(REALarrayFolderitem array, RBInteger upperBound) {
  CFMutableArrayRef paths = CreatePathArray(upperBound);
  if (!paths) return nullptr;
  for (RBInteger index = 0; index <= upperBound; ++index) {
    REALobject element = REALGetArrayValueObject(array, index);
    // A nil element is skipped with nothing to release: three items with a nil in the middle give
    // at most two paths.
    if (!element) continue;
    AppendPath(paths, CopyFolderItemPath(reinterpret_cast<REALfolderItem>(element)));
    ReleaseArrayObject(element);
  }
  return paths;
}

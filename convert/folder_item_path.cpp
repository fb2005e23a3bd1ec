#include "convert/folder_item_path.h"

#include <CoreFoundation/CoreFoundation.h>

#include <cstdlib>

#include "convert/held_references.h"
#include "convert/rbstring_to_cfstring.h"
#include "plugin/startup.h"

namespace {

// Hosts from 2013.0 know a folder item's native path; older ones give only its URL.
bool HostHasNativePath() { return rbversion_rbversion >= 2013.0; }

CFURLRef CreateURLFromPathProperty(REALfolderItem item) {
  const bool native = HostHasNativePath();
  REALstring value = nullptr;
  if (!REALGetPropValueString(reinterpret_cast<REALobject>(item), native ? "NativePath" : "URLPath", &value))
    return nullptr;
  HeldString property(value);
  HeldCF<CFStringRef> text(RBString2CFString(property.get()));
  if (!text) return nullptr;
  CFURLRef url = native ? CFURLCreateWithFileSystemPath(nullptr, text.get(), kCFURLPOSIXPathStyle, false)
                        : CFURLCreateWithString(nullptr, text.get(), nullptr);
  text.reset();
  property.reset();
  return url;
}

// Form D, as the file system stores names; the path unchanged when no copy can be had.
CFStringRef CreateDecomposed(CFStringRef path) {
  CFMutableStringRef copy = CFStringCreateMutableCopy(nullptr, 0, path);
  if (!copy) return static_cast<CFStringRef>(CFRetain(path));
  CFStringNormalize(copy, kCFStringNormalizationFormD);
  return copy;
}

CFStringRef CreateDecomposedPath(REALfolderItem item) {
  HeldCF<CFURLRef> url(CreateURLFromPathProperty(item));
  if (!url) return nullptr;
  HeldCF<CFStringRef> path(CFURLCopyFileSystemPath(url.get(), kCFURLPOSIXPathStyle));
  if (!path) return nullptr;
  CFStringRef decomposed = CreateDecomposed(path.get());
  path.reset();
  url.reset();
  return decomposed;
}

// UTF-8 takes at most 3 bytes per UTF-16 unit; the block offers twice that and more.
char *CreateUTF8Block(CFStringRef path) {
  CFIndex length = CFStringGetLength(path);
  if (length <= 0) return nullptr;
  CFIndex size = 6 * length + 16;
  char *block = static_cast<char *>(calloc(static_cast<size_t>(size), 1));
  if (!block) return nullptr;
  if (!CFStringGetCString(path, block, size, kCFStringEncodingUTF8)) {
    free(block);
    return nullptr;
  }
  return block;
}

}  // namespace

char *UnixFilePathUTF8(REALfolderItem item) {
  if (!item) return nullptr;
  HeldCF<CFStringRef> path(CreateDecomposedPath(item));
  if (!path) return nullptr;
  char *block = CreateUTF8Block(path.get());
  path.reset();
  return block;
}

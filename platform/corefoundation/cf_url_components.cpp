// CFURL calls on a file URL's path: its last component, the URL without it or with one more.
#include <CoreFoundation/CFURL.h>

#include <string>

#include "cf_string.h"
#include "cf_url_object.h"
#include "cf_url_syntax.h"

namespace {

// The path without its trailing '/' (except for the root itself).
std::string withoutTrailingSlash(std::string path) {
  // One slash goes at most, so "/a//" becomes "/a/".
  if (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// The returned reference is to the caller's storage, which must outlive its use. The path is
// decoded, so callers work on plain bytes and createFileURL escapes them again.
const std::string &pathOf(CFURLRef ref, const char *caller, std::string &storage) {
  auto path = cf::filePath(*cf::url(ref, caller));
  // A file URL with a malformed escape ends here too, because filePath gives nothing for it
  // either.
  if (!path) cf::fatal(caller, "not a file URL");
  storage = std::move(*path);
  return storage;
}

}  // namespace

extern "C" {

CFURLRef CFURLCreateFromFileSystemRepresentation(CFAllocatorRef, const UInt8 *buffer, CFIndex bufLen,
                                                 Boolean isDirectory) {
  if (buffer == nullptr || bufLen <= 0) return nullptr;
  // The length alone bounds the bytes, so the buffer needs no terminating null.
  return cf::createFileURL(std::string(reinterpret_cast<const char *>(buffer), static_cast<size_t>(bufLen)),
                           isDirectory);
}

CFURLRef CFURLCopyAbsoluteURL(CFURLRef relativeURL) {
  // Called just for its check of the reference; the result is not needed.
  cf::url(relativeURL, "CFURLCopyAbsoluteURL");
  // No URL object keeps a base, so there is nothing to resolve: the caller gets the same object
  // with one more reference to release.
  return static_cast<CFURLRef>(CFRetain(relativeURL));
}

CFStringRef CFURLCopyLastPathComponent(CFURLRef url) {
  std::string storage;
  const std::string path = withoutTrailingSlash(pathOf(url, "CFURLCopyLastPathComponent", storage));
  const size_t slash = path.rfind('/');
  // "/a/b/" has become "/a/b" by now and gives "b". The root is its own last component, since
  // cutting after its slash would leave nothing.
  std::string last = path == "/" || slash == std::string::npos ? path : path.substr(slash + 1);
  return cf::createStringFromUTF8(last);
}

CFURLRef CFURLCreateCopyDeletingLastPathComponent(CFAllocatorRef, CFURLRef url) {
  std::string storage;
  const std::string path = withoutTrailingSlash(pathOf(url, "CFURLCreateCopyDeletingLastPathComponent", storage));
  // As on the real system, the root's parent is written "/../".
  if (path == "/") return cf::createFileURL("/../", false);
  // The cut keeps the slash: "/a/b" gives "/a/" and "/a" gives "/".
  return cf::createFileURL(path.substr(0, path.rfind('/') + 1), true);
}

CFURLRef CFURLCreateCopyAppendingPathComponent(CFAllocatorRef, CFURLRef url, CFStringRef pathComponent,
                                               Boolean isDirectory) {
  std::string path;
  pathOf(url, "CFURLCreateCopyAppendingPathComponent", path);
  const std::string component =
      cf::encodeUTF8(cf::string(pathComponent, "CFURLCreateCopyAppendingPathComponent")->text());
  if (path.back() != '/') path += '/';
  // Both parts are unescaped here and are escaped together once: "/a%20b" was decoded to "/a b",
  // so its escape does not turn into "%2520".
  return cf::createFileURL(path + component, isDirectory);
}

}  // extern "C"

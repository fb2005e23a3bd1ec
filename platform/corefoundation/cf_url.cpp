// CFURL: a URL kept as its (escaped, ASCII) text.
#include <CoreFoundation/CFURL.h>

#include <unistd.h>

#include <functional>
#include <memory>
#include <string>

#include "cf_string.h"
#include "cf_url_object.h"
#include "cf_url_syntax.h"

using cf::URL;

namespace cf {

// The absolute form of a path: a relative one is taken against the current folder, now.
std::optional<std::string> absolutePath(const std::string &path) {
  // An empty path is safe to index here, since a std::string's [0] is then the null character, and
  // it counts as relative.
  if (path[0] == '/') return path;
  // With a null buffer getcwd allocates the result itself, so it must go back through free.
  std::unique_ptr<char, decltype(&free)> cwd(getcwd(nullptr, 0), &free);
  if (!cwd) return std::nullopt;
  std::string absolute = cwd.get();
  // Only a current folder of "/" already ends in a slash: "/" and "a" give "/a", while "/home" and
  // "a" give "/home/a".
  if (absolute.back() != '/') absolute += '/';
  return absolute + path;
}

CFURLRef createFileURL(const std::string &path, bool isDirectory) {
  auto absolute = absolutePath(path);
  if (!absolute) return nullptr;
  if (isDirectory && absolute->back() != '/') *absolute += '/';
  return refAs<CFURLRef>(new URL("file://" + percentEncodePath(*absolute)));
}

std::optional<std::string> filePath(const URL &url) {
  if (url.text().compare(0, 7, "file://") != 0) return std::nullopt;
  return percentDecode(uriPath(url.text()));
}

}  // namespace cf

extern "C" {

CFTypeID CFURLGetTypeID(void) { return cf::kURLTypeId; }

CFURLRef CFURLCreateWithFileSystemPath(CFAllocatorRef, CFStringRef filePath, CFURLPathStyle pathStyle,
                                       Boolean isDirectory) {
  const std::string path = cf::encodeUTF8(cf::string(filePath, "CFURLCreateWithFileSystemPath")->text());
  if (pathStyle != kCFURLPOSIXPathStyle || path.empty()) return nullptr;
  return cf::createFileURL(path, isDirectory);
}

CFURLRef CFURLCreateWithString(CFAllocatorRef, CFStringRef URLString, CFURLRef baseURL) {
  const std::string text = cf::encodeUTF8(cf::string(URLString, "CFURLCreateWithString")->text());
  // Nothing here resolves relative references; a base URL would be silently ignored otherwise.
  if (baseURL != nullptr) cf::fatal("CFURLCreateWithString", "base URLs are not supported");
  if (!cf::isURIReference(text)) return nullptr;
  return cf::refAs<CFURLRef>(new URL(text));
}

CFStringRef CFURLCopyFileSystemPath(CFURLRef anURL, CFURLPathStyle pathStyle) {
  const URL *url = cf::as<URL>(anURL, cf::kURLTypeId, "CFURLCopyFileSystemPath");
  if (pathStyle != kCFURLPOSIXPathStyle) return nullptr;
  // Unlike filePath, this does not look at the scheme: the path of an http URL is returned too.
  auto bytes = cf::percentDecode(cf::uriPath(url->text()));
  if (!bytes) return nullptr;
  // The size check keeps the root as "/", where "/tmp/" becomes "/tmp".
  if (bytes->size() > 1 && bytes->back() == '/') bytes->pop_back();
  // A well-formed escape such as %FF can still stand for a byte that is not UTF-8, hence a second
  // way to return null.
  auto path = cf::decodeUTF8(bytes->data(), bytes->size());
  if (!path) return nullptr;
  return cf::createString(std::move(*path));
}

}  // extern "C"

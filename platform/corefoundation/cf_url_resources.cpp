// CFURL calls that look at the file system: whether an item is there, and file reference URLs,
// which name an item by its device and inode rather than by its path.
#include <CoreFoundation/CFURL.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string>

#include "cf_error.h"
#include "cf_url_object.h"
#include "cf_url_syntax.h"

namespace {

// The item's status, or the errno of the failure (EINVAL for a URL that is not a file URL).
int statusOf(const std::string *path, struct stat &status) {
  if (path == nullptr) return EINVAL;
  return stat(path->c_str(), &status) == 0 ? 0 : errno;
}

std::optional<std::string> pathOfFileURL(CFURLRef ref, const char *caller) {
  return cf::filePath(*cf::url(ref, caller));
}

// The canonical path of the item the reference was made for, while that path still names it.
std::optional<std::string> referencedPath(const cf::FileIdentity &identity, int &failure) {
  struct stat status;
  failure = statusOf(&identity.path, status);
  if (failure == 0 && (status.st_dev != identity.device || status.st_ino != identity.inode)) failure = ENOENT;
  if (failure != 0) return std::nullopt;
  std::unique_ptr<char, decltype(&free)> real(realpath(identity.path.c_str(), nullptr), &free);
  if (!real) failure = errno;
  return real ? std::optional<std::string>(real.get()) : std::nullopt;
}

}  // namespace

extern "C" {

Boolean CFURLResourceIsReachable(CFURLRef url, CFErrorRef *error) {
  auto path = pathOfFileURL(url, "CFURLResourceIsReachable");
  struct stat status;
  const int failure = statusOf(path ? &*path : nullptr, status);
  if (failure != 0) cf::reportPOSIXError(error, failure);
  return failure == 0;
}

CFURLRef CFURLCreateFileReferenceURL(CFAllocatorRef, CFURLRef url, CFErrorRef *error) {
  auto path = pathOfFileURL(url, "CFURLCreateFileReferenceURL");
  struct stat status;
  const int failure = statusOf(path ? &*path : nullptr, status);
  if (failure != 0) {
    cf::reportPOSIXError(error, failure);
    return nullptr;
  }
  // The real system's form: the volume and the item's number.
  const std::string text = "file:///.file/id=" + std::to_string(status.st_dev) + "." + std::to_string(status.st_ino) +
                           (S_ISDIR(status.st_mode) ? "/" : "");
  return cf::refAs<CFURLRef>(new cf::URL(text, cf::FileIdentity{status.st_dev, status.st_ino, *path}));
}

// Ours: a reference URL finds its item where it was when the reference was made; an item moved
// since is not found (ENOENT), where the real system follows it.
CFURLRef CFURLCreateFilePathURL(CFAllocatorRef, CFURLRef url, CFErrorRef *error) {
  const cf::URL *given = cf::url(url, "CFURLCreateFilePathURL");
  int failure = 0;
  if (!given->reference()) {
    if (cf::filePath(*given)) return static_cast<CFURLRef>(CFRetain(url));
    failure = EINVAL;
  } else if (auto path = referencedPath(*given->reference(), failure)) {
    struct stat status;
    const bool directory = stat(path->c_str(), &status) == 0 && S_ISDIR(status.st_mode);
    return cf::createFileURL(*path, directory);
  }
  cf::reportPOSIXError(error, failure);
  return nullptr;
}

}  // extern "C"

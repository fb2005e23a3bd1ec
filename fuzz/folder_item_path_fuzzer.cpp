// UnixFilePathUTF8 on folder items with any "NativePath" and "URLPath" values, on hosts either side
// of 2013.0. Whatever the values: no crash, a zero-terminated block or nil, nothing alive after;
// and a plain absolute path comes back in Form D by either property, since the host's "URLPath"
// is the escaped file URL of the same path.
#include <CoreFoundation/CoreFoundation.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "convert/folder_item_path.h"
#include "fuzz_checks.h"
#include "fuzz_input.h"
#include "host/runtime.h"
#include "host/values.h"
#include "host_checks.h"

namespace {

using fuzzing::FuzzInput;
using fuzzing::require;

CFStringRef createUtf8(const std::string &bytes) {
  return CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8 *>(bytes.data()),
                                 static_cast<CFIndex>(bytes.size()), kCFStringEncodingUTF8, false);
}

// Absolute, no empty segment, no trailing slash, no NUL, valid UTF-8 without a leading mark: a
// path the URL road keeps as it stands.
bool plainAbsolutePath(const std::string &path) {
  if (path.size() < 2 || path[0] != '/' || path.back() == '/' || path.find("//") != std::string::npos ||
      path.find('\0') != std::string::npos)
    return false;
  CFStringRef text = createUtf8(path);
  if (!text) return false;
  CFRelease(text);
  return true;
}

// The path in Form D, as UTF-8.
std::string decomposed(const std::string &path) {
  CFStringRef text = createUtf8(path);
  CFMutableStringRef copy = CFStringCreateMutableCopy(nullptr, 0, text);
  CFStringNormalize(copy, kCFStringNormalizationFormD);
  CFIndex size = CFStringGetMaximumSizeForEncoding(CFStringGetLength(copy), kCFStringEncodingUTF8) + 1;
  std::string result(static_cast<size_t>(size), '\0');
  CFStringGetCString(copy, result.data(), size, kCFStringEncodingUTF8);
  result.resize(std::strlen(result.c_str()));
  CFRelease(copy);
  CFRelease(text);
  return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzInput input(data, size);
  fuzzing::beginHostInput(input.byte());
  uint8_t mode = input.byte();
  std::string nativePath = input.rest();
  // Half the inputs split their payload into an unrelated "URLPath" value after the first NUL.
  std::string urlPath;
  bool ownUrl = mode & 1;
  if (ownUrl) {
    size_t cut = nativePath.find('\0');
    if (cut != std::string::npos) {
      urlPath = nativePath.substr(cut + 1);
      nativePath.resize(cut);
    }
  }
  if (mode & 2) {
    host::runtime().failPropertyRead("NativePath");
    host::runtime().failPropertyRead("URLPath");
  }
  {
    host::Object item = ownUrl ? host::newFolderItem(nativePath, urlPath) : host::newFolderItem(nativePath);
    char *path = UnixFilePathUTF8(item.handleAs<REALfolderItem>());
    if (mode & 2) require(!path, "a folder item whose path cannot be read gives nil");
    if (!ownUrl && !(mode & 2) && plainAbsolutePath(nativePath))
      require(path && decomposed(nativePath) == path, "a plain absolute path comes back in Form D");
    std::free(path);
  }
  fuzzing::requireCleanHost();
  return 0;
}

// CFURLCreateWithString and CFURLCreateWithFileSystemPath, each followed by
// CFURLCopyFileSystemPath. Whatever the text: no crash, nothing stays alive, and the paths that
// have one true answer give it.
#include <CoreFoundation/CoreFoundation.h>

#include <cctype>
#include <cstring>
#include <string>

#include "fuzz_checks.h"
#include "fuzz_input.h"

namespace {

using fuzzing::FuzzInput;
using fuzzing::require;

// What CFURLCreateWithFileSystemPath keeps as it stands: absolute, no empty segment, no trailing
// slash, no NUL (which no file-system path holds).
bool keptAsGiven(const std::string &path) {
  return path.size() > 1 && path[0] == '/' && path.back() != '/' && path.find("//") == std::string::npos &&
         path.find('\0') == std::string::npos;
}

// A file URL for `path`: every byte escaped but the unreserved ones and '/'.
std::string fileUrlFor(const std::string &path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string url = "file://";
  for (unsigned char byte : path) {
    if (std::isalnum(byte) || std::strchr("-._~/", byte)) {
      url += static_cast<char>(byte);
    } else {
      url += '%';
      url += kHex[byte >> 4];
      url += kHex[byte & 0xF];
    }
  }
  return url;
}

CFStringRef createUtf8(const std::string &bytes) {
  return CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8 *>(bytes.data()),
                                 static_cast<CFIndex>(bytes.size()), kCFStringEncodingUTF8, false);
}

// The file-system path of a URL (nil when it has none), which the caller releases.
CFStringRef pathOf(CFURLRef url) {
  if (!url) return nullptr;
  CFStringRef path = CFURLCopyFileSystemPath(url, kCFURLPOSIXPathStyle);
  CFRelease(url);
  return path;
}

void fuzzUrlString(CFStringRef text) {
  if (CFStringRef path = pathOf(CFURLCreateWithString(nullptr, text, nullptr))) CFRelease(path);
}

// An absolute path without empty segments comes back as given, straight and as an escaped URL;
// any other path loses one trailing slash but keeps "/".
void fuzzFileSystemPath(CFStringRef text, const std::string &bytes, bool isDirectory) {
  CFStringRef path = pathOf(CFURLCreateWithFileSystemPath(nullptr, text, kCFURLPOSIXPathStyle, isDirectory));
  if (path && bytes.find("//") == std::string::npos) {
    CFIndex length = CFStringGetLength(path);
    require(length == 1 || CFStringGetCharacterAtIndex(path, length - 1) != '/',
            "a file-system path keeps no trailing slash but \"/\"");
  }
  if (keptAsGiven(bytes)) {
    require(path && CFEqual(path, text), "an absolute path comes back as given");
    CFStringRef urlText = createUtf8(fileUrlFor(bytes));
    CFStringRef fromUrl = pathOf(CFURLCreateWithString(nullptr, urlText, nullptr));
    require(fromUrl && CFEqual(fromUrl, text), "an escaped file URL gives its path back");
    CFRelease(fromUrl);
    CFRelease(urlText);
  }
  if (path) CFRelease(path);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzInput input(data, size);
  uint8_t mode = input.byte();
  std::string bytes = input.rest();
  CFStringRef text = createUtf8(bytes);
  if (text) {
    if (mode & 1) fuzzFileSystemPath(text, bytes, mode & 2);
    else fuzzUrlString(text);
    CFRelease(text);
  }
  fuzzing::requireNoLiveCFObjects();
  return 0;
}

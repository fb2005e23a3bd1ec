/*
 * Turns a mode's CFString into the plain UTF-8 name that keys the run loop's source lists.
 */
#include "mode_name.h"

#include <vector>

#include "cf_object.h"

namespace cf {

const char kDefaultModeName[] = "kCFRunLoopDefaultMode";
const char kCommonModesName[] = "kCFRunLoopCommonModes";

std::string modeName(CFStringRef mode, const char *caller) {
  if (mode == nullptr) fatal(caller, "NULL mode");
  // The extra byte is for the terminating NUL, which the maximum size leaves out.
  std::vector<char> text(CFStringGetMaximumSizeForEncoding(CFStringGetLength(mode), kCFStringEncodingUTF8) + 1);
  if (!CFStringGetCString(mode, text.data(), static_cast<CFIndex>(text.size()), kCFStringEncodingUTF8))
    fatal(caller, "mode name is not representable");
  return text.data();
}

}  // namespace cf

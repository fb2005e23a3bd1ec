/*
 * Turns one collection key or value into text, falling back to the bare pointer when the callback,
 * the value or the returned description is null.
 */
#include "cf_collection_description.h"

#include <cstdio>

#include "cf_string.h"

namespace cf {

std::string describeValue(const void *value, DescriptionCallBack copyDescription) {
  if (copyDescription != nullptr && value != nullptr) {
    CFStringRef description = copyDescription(value);
    if (description != nullptr) {
      std::string text = encodeUTF8(string(description, "describeValue")->text());
      // The callback's result is owned here, so it goes once its text is copied out.
      CFRelease(description);
      return text;
    }
  }
  char address[32];
  std::snprintf(address, sizeof address, "<%p>", value);
  return address;
}

}  // namespace cf

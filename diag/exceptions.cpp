/*
 * Turns failures into host exceptions by making an instance of the named class, setting its
 * properties and raising it. The out-of-bounds form only composes its message and then goes
 * through RaiseException.
 */
#include "diag/exceptions.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "convert/held_references.h"
#include "convert/text_encodings.h"
#include "convert/unicode_string.h"

namespace {

const size_t kOutOfBoundsMessageSize = 205;

}  // namespace

void RaiseException(const char *className, const char *message) {
  HeldString text(message ? REALBuildUnicodeString(message, static_cast<RBInteger>(strlen(message)), kTextEncodingUTF8)
                          : nullptr);
  HeldObject exception(REALnewInstance(className));
  if (!exception) exception.reset(REALnewInstance("RuntimeException"));
  // When not even a RuntimeException can be made, nothing is raised and the caller is not told.
  if (exception) {
    REALSetPropValueString(exception.get(), "Message", text.get());
    REALSetPropValueInteger(exception.get(), "ErrorNumber", 0);
    REALRaiseException(exception.get());
    exception.reset();
  }
  text.reset();
}

// Value 5 with count 3 reads "too big. Range is 0 to 2, but value is 5". Whatever is not negative
// is called big, so callers must have found the value out of range already.
void RaiseOutOfBoundsException(RBInteger value, RBInteger count) {
  std::unique_ptr<char, decltype(&free)> message(static_cast<char *>(calloc(kOutOfBoundsMessageSize, 1)), &free);
  if (!message) {
    RaiseException("OutOfBoundsException", "Out of Bounds");
    return;
  }
  // Two empty fields follow "index", so the message holds two blanks there.
  snprintf(message.get(), kOutOfBoundsMessageSize, "The parameter %s %s%s is too %s. Range is %lld to %lld, but value is %lld.",
           "index", "", "", value < 0 ? "small" : "big", 0LL, static_cast<long long>(count - 1),
           static_cast<long long>(value));
  RaiseException("OutOfBoundsException", message.get());
}

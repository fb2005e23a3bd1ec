#include "convert/build_exception_guard.h"

#include <cstdio>
#include <exception>
#include <new>
#include <stdexcept>

#include "diag/exceptions.h"
#include "diag/log.h"

namespace {

struct Translation {
  const char *className;
  const char *text;
};

// Room for the fixed text and a generous part of the exception's description.
const int kMessageSize = 1024;

// A standard exception: the fixed text, then ": " and the description, or "." when it has none.
const char *Describe(const Translation &translation, const std::exception &caught, char (&message)[kMessageSize]) {
  const char *description = caught.what();
  if (description && *description)
    snprintf(message, sizeof message, "%s: %s", translation.text, description);
  else
    snprintf(message, sizeof message, "%s.", translation.text);
  return translation.className;
}

// The first matching kind decides, in this order.
const char *DescribeCaught(char (&message)[kMessageSize]) {
  try {
    throw;
  } catch (const std::bad_alloc &caught) {
    return Describe({"OutOfMemoryException", "Failed to allocate memory"}, caught, message);
  } catch (const std::range_error &caught) {
    return Describe({"OutOfBoundsException", "C++ reports range error"}, caught, message);
  } catch (const std::out_of_range &caught) {
    return Describe({"OutOfBoundsException", "C++ reports range error"}, caught, message);
  } catch (const std::overflow_error &caught) {
    return Describe({"OutOfBoundsException", "C++ reports overflow error"}, caught, message);
  } catch (const std::underflow_error &caught) {
    return Describe({"OutOfBoundsException", "C++ reports underflow error"}, caught, message);
  } catch (const std::exception &caught) {
    return Describe({"RuntimeException", "C++ Exception"}, caught, message);
  } catch (...) {
    if (DebuggingEnabled) LogMessageX("%s%s", kDebugPrefix, "Unnamed C++ Exception.");
    snprintf(message, sizeof message, "%s", "Sorry, but there was an unnamed C++ Exception.");
    return "RuntimeException";
  }
}

// Raising builds the message with the very builder this guard protects. When that build fails too,
// the inner guard stays quiet, so the outer raise goes on with a nil message instead of recursing.
thread_local bool tRaisingForCaught = false;

}  // namespace

void RaiseHostExceptionForCaught() noexcept {
  if (tRaisingForCaught) return;
  tRaisingForCaught = true;
  try {
    char message[kMessageSize] = {};
    const char *className = DescribeCaught(message);
    RaiseException(className, message);
  } catch (...) {
    // A host that throws while raising gets no exception; the builder still must not throw.
  }
  tRaisingForCaught = false;
}

/*
 * Checks which class, message and error number reach the host when the plug-in raises an
 * exception, and what still happens when host services are missing. takeRaised collects the one
 * pending exception after each raise, so none is left for TearDown to report. Tests that remove
 * services need a process of their own, because entry points already looked up stay in their
 * slots.
 */
#include <optional>
#include <string>

#include "diag/exceptions.h"
#include "host_fixture.h"

namespace {

using ExceptionsTest = HostTest;

TEST_F(ExceptionsTest, EachClassIsRaisedWithItsMessageOnceTheCallHasReturned) {
  struct {
    const char *className;
    const char *message;
    const char *raisedClass;
    std::optional<std::string> raisedMessage;
  } cases[] = {
      {"NilObjectException", "Object not initialized", "NilObjectException", "Object not initialized"},
      {"UnsupportedOperationException", "Failed to initialize FSEvents stream.", "UnsupportedOperationException",
       "Failed to initialize FSEvents stream."},
      {"OutOfBoundsException", "Out of Bounds", "OutOfBoundsException", "Out of Bounds"},
      {"OutOfMemoryException", "Failed to allocate memory.", "OutOfMemoryException", "Failed to allocate memory."},
      {"RuntimeException", "C++ Exception: caf\xC3\xA9", "RuntimeException", "C++ Exception: caf\xC3\xA9"},
      {"NoSuchHostClass", "kept", "RuntimeException", "kept"},
      {"OutOfBoundsException", nullptr, "OutOfBoundsException", std::nullopt},
      {"OutOfBoundsException", "", "OutOfBoundsException", std::nullopt},
  };
  // A class the host does not know falls back to RuntimeException and keeps its message; a null
  // and an empty message both leave the exception's message nil.
  for (const auto &c : cases) {
    RaiseException(c.className, c.message);
    host::RaisedException raised = takeRaised();
    EXPECT_EQ(raised.className, c.raisedClass) << c.className;
    EXPECT_EQ(raised.message, c.raisedMessage) << c.className;
    EXPECT_EQ(raised.errorNumber, 0) << c.className;
  }
  // The error number is set once per raise, also for the cases without a message.
  EXPECT_EQ(host::runtime().callCount("REALSetPropValueInteger"), std::size(cases));
}

// The upper end is count - 1, so a count of 5 prints "0 to 4" and a count of 0 prints "0 to -1",
// where even index 0 is too big. The double blank after "index" belongs to the expected text.
TEST_F(ExceptionsTest, OutOfBoundsMessagesNameTheIndexAndTheRange) {
  struct {
    RBInteger value;
    RBInteger count;
    const char *message;
  } cases[] = {
      {-1, 3, "The parameter index  is too small. Range is 0 to 2, but value is -1."},
      {0, 0, "The parameter index  is too big. Range is 0 to -1, but value is 0."},
      {7, 5, "The parameter index  is too big. Range is 0 to 4, but value is 7."},
  };
  for (const auto &c : cases) {
    RaiseOutOfBoundsException(c.value, c.count);
    host::RaisedException raised = takeRaised();
    EXPECT_EQ(raised.className, "OutOfBoundsException");
    EXPECT_EQ(raised.message, c.message);
  }
}

// The raise is never reached without an instance; TearDown's ledger and live-object checks still
// run and would report a leaked message.
TEST_F(ExceptionsTest, WithoutNewInstancesNothingIsRaisedAndTheMessageIsGivenUp) {
  REQUIRE_PROCESS_OF_ITS_OWN();
  host::runtime().removeService("PluginNewInstance");
  RaiseException("NilObjectException", "Object not initialized");
  EXPECT_EQ(host::runtime().callCount("RuntimeRaiseException"), 0u);
}

// Neither missing service stops the error number from being set, hence the one call expected here.
TEST_F(ExceptionsTest, AHostThatCannotRaiseStillGetsItsObjectsBack) {
  REQUIRE_PROCESS_OF_ITS_OWN();
  host::runtime().removeService("RuntimeRaiseException");
  host::runtime().removeService("REALSetPropValueString");
  RaiseException("NilObjectException", "Object not initialized");
  EXPECT_EQ(host::runtime().callCount("REALSetPropValueInteger"), 1u);
}

}  // namespace

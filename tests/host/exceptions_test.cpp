// Host exceptions: raised by a plug-in during a call, seen by the program only once the call has
// returned, with the class, "Message" and "ErrorNumber" the plug-in gave.
#include <gmock/gmock.h>

#include "host_test.h"

namespace {


using ExceptionsTest = HostRuntimeTest;

// The plug-in's way of raising: new instance, properties, raise, give up its reference.
void raise(const char *className, const host::String &message, std::int64_t errorNumber) {
  // The new instance comes with one reference that belongs to this function, given up by the last
  // call below. The exception stays pending after that, so the host has to hold a reference of its
  // own.
  host::ObjectHandle exception = service<c::NewInstance>("PluginNewInstance")(className);
  service<c::SetPropValueString>("REALSetPropValueString")(exception, "Message", message.handle());
  service<c::SetPropValueInteger>("REALSetPropValueInteger")(exception, "ErrorNumber", errorNumber);
  service<c::RaiseException>("RuntimeRaiseException")(exception);
  // Locking and unlocking have the same signature, so the LockObject type serves for both.
  service<c::LockObject>("REALUnlockObject")(exception);
}

TEST_F(ExceptionsTest, ReachTheProgramAfterThePlugInFunctionReturned) {
  // Count starts at 1, so the -1 checked at the end can only have been written by Fail after it
  // raised.
  host::Object instance = hostFixture().construct("Constructor(start as integer)", std::int64_t{1});
  try {
    instance.call("Fail(message as string)", host::String::fromUtf8("boom"));
    ADD_FAILURE() << "nothing was raised";
  } catch (const host::HostException &raised) {
    EXPECT_EQ(raised.className(), "NilObjectException");
    EXPECT_EQ(raised.message(), "boom");
    EXPECT_EQ(raised.errorNumber(), 42);
    EXPECT_STREQ(raised.what(), "NilObjectException: boom");
  }
  // The function went on after raising.
  EXPECT_EQ(instance.integerProperty("Count"), -1);
}

TEST_F(ExceptionsTest, WaitOutsideAnyCallUntilTheProgramTakesThem) {
  const char *const classes[] = {"RuntimeException", "NilObjectException", "UnsupportedOperationException",
                                 "OutOfBoundsException", "OutOfMemoryException"};
  // No host call is in progress here, so nothing is thrown; the exceptions queue up in the order
  // they were raised.
  for (const char *className : classes) raise(className, host::String::fromUtf8(className), 0);
  raise("RuntimeException", host::String(), 7);

  std::vector<host::RaisedException> raised = host::takePendingExceptions();
  // Five classes and the one without a message make 6. The test stops on a mismatch, because the
  // loop below indexes by the expected count.
  ASSERT_EQ(raised.size(), std::size(classes) + 1);
  for (std::size_t i = 0; i < std::size(classes); ++i) {
    EXPECT_EQ(raised[i].className, classes[i]);
    EXPECT_EQ(raised[i].message, classes[i]);
    EXPECT_EQ(raised[i].errorNumber, 0);
  }
  // A nil message stays distinguishable from an empty one.
  EXPECT_EQ(raised.back().message, std::nullopt);
  EXPECT_EQ(raised.back().errorNumber, 7);
  // The first take handed over the whole queue, so nothing is reported twice.
  EXPECT_TRUE(host::takePendingExceptions().empty());
}

TEST_F(ExceptionsTest, KeepTheMessageTheLastSetGave) {
  host::Object exception = host::newInstance("OutOfBoundsException");
  // The second set spells the name "message" and must still replace the value of "Message":
  // property names ignore case. A null handle then clears the value instead of keeping the last
  // text.
  auto set = service<c::SetPropValueString>("REALSetPropValueString");
  set(exception.handle(), "Message", host::String::fromUtf8("first").handle());
  set(exception.handle(), "message", host::String::fromUtf8("second").handle());
  EXPECT_EQ(exception.stringProperty("Message").utf8(), "second");
  set(exception.handle(), "Message", nullptr);
  EXPECT_TRUE(exception.stringProperty("Message").isNil());
}

}  // namespace

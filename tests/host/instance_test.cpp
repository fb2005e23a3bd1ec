// Instances of a plug-in class: zeroed data, constructors and methods by declaration text,
// properties read by the host itself, events, and the destructor when the last reference goes.
#include <gmock/gmock.h>

#include <functional>

#include "host_test.h"

namespace {

using testing::ElementsAre;
using testing::HasSubstr;

using InstanceTest = HostRuntimeTest;

// The count belongs to the plug-in and lasts as long as the process, so tests compare it with an
// earlier reading, not with a fixed number.
std::int64_t liveInstances() { return hostFixture().callShared<std::int64_t>("LiveInstances as integer"); }

TEST_F(InstanceTest, StartsWithZeroedDataAndTheClassConstructorRun) {
  host::Object instance = hostFixture().newInstance();
  EXPECT_EQ(instance.className(), "HostFixture");
  EXPECT_EQ(instance.integerProperty("Count"), 0);
  EXPECT_FALSE(instance.booleanProperty("Armed"));
  // The data starts as zeros, so a nonzero value here shows that the class constructor has run.
  EXPECT_EQ(instance.integerProperty("Origin"), 0xC0FFEE);
}

TEST_F(InstanceTest, CallsConstructorsAndMethodsByTheirDeclarationText) {
  // The calls share one running count: 5 from the constructor, 8 after adding 3, 10 after adding
  // 2. The label below then reads that count.
  host::Object instance = hostFixture().construct("Constructor(start as integer)", std::int64_t{5});
  EXPECT_EQ(instance.call<std::int64_t>("Add(amount as integer) as integer", std::int64_t{3}), 8);
  // Letter case, blanks and parameter names do not count.
  EXPECT_EQ(instance.call<std::int64_t>("add( x AS Integer )  as INTEGER", std::int64_t{2}), 10);
  instance.call("Arm(on as boolean)", true);
  EXPECT_TRUE(instance.booleanProperty("Armed"));
  EXPECT_EQ(instance.call<host::String>("Label(prefix as string) as string", host::String::fromUtf8("n=")).utf8(),
            "n=10");
  EXPECT_EQ(hostFixture().callShared<double>("Twice(x as double) as double", 1.25), 2.5);
}

TEST_F(InstanceTest, RefusesCallsThatDoNotFitTheDeclaration) {
  host::Object instance = hostFixture().newInstance();
  // Each entry pairs a call with a piece of the message it must be refused with. Parameter types
  // are part of what a method is looked up by, so a declaration with a double finds no method,
  // while the right declaration with a double argument is found and then refused for the argument.
  const std::pair<const char *, std::function<void()>> cases[] = {
      {"no method", [&] { instance.call("Add(amount as double) as integer", 1.0); }},
      {"parameter 1 is declared integer", [&] { instance.call<std::int64_t>("Add(a as integer) as integer", 1.0); }},
      {"called with 0", [&] { instance.call<std::int64_t>("Add(a as integer) as integer"); }},
      {"result is declared integer", [&] { instance.call<double>("Add(a as integer) as integer", std::int64_t{1}); }},
      {"parameter 1 is declared string", [&] { instance.call("Fail(message as string)", instance); }},
      {"no property", [&] { instance.integerProperty("Missing"); }},
      {"read as boolean", [&] { instance.booleanProperty("Count"); }},
  };
  for (const auto &[expected, call] : cases) {
    // Only std::logic_error is caught; another exception type leaves the test body and fails it.
    try {
      call();
      ADD_FAILURE() << "accepted: " << expected;
    } catch (const std::logic_error &error) {
      EXPECT_THAT(error.what(), HasSubstr(expected));
    }
  }
  // The refusals have to come before the plug-in's code runs. Had the call with the wrong result
  // type gone through, Add would have left 1 here.
  EXPECT_EQ(instance.integerProperty("Count"), 0);
}

TEST_F(InstanceTest, RunsTheDestructorWhenTheLastReferenceGoes) {
  std::int64_t before = liveInstances();
  {
    host::Object instance = hostFixture().newInstance();
    // The copy is a second reference to the same instance, not a second instance, so the count
    // rises by one only. Clearing the first variable leaves the copy holding the instance, and the
    // destructor runs when the block ends.
    host::Object copy = instance;
    EXPECT_EQ(liveInstances(), before + 1);
    instance = host::Object();
    EXPECT_EQ(liveInstances(), before + 1);
  }
  EXPECT_EQ(liveInstances(), before);
}

TEST_F(InstanceTest, HandsThePlugInTheProgramsEventHandler) {
  host::Object instance = hostFixture().newInstance();
  std::vector<std::string> ticks;
  // The lambda's parameter types must match the event's declaration. It captures ticks by
  // reference, so ticks has to outlive the calls that fire the event.
  instance.setEventHandler("Tick", [&](std::int64_t index, host::String label) {
    ticks.push_back(std::to_string(index) + ":" + label.utf8().value_or("?"));
  });
  instance.call("Fire(times as integer)", std::int64_t{3});
  EXPECT_THAT(ticks, ElementsAre("0:tick 0", "1:tick 1", "2:tick 2"));

  instance.removeEventHandler("Tick");
  // Firing an event without a handler is allowed. The size stays at the 3 entries from before, so
  // the removed handler was not called.
  instance.call("Fire(times as integer)", std::int64_t{1});
  EXPECT_EQ(ticks.size(), 3u);
}

TEST_F(InstanceTest, FindsTheHandlerThroughTheIndirectIdentifierOfControlVersion9) {
  // This class keeps its event identifier behind one more pointer than HostFixture does. The value
  // 41 arrives only if the plug-in follows that pointer and asks the host for the handler with
  // what it finds.
  host::Object instance = legacyFixture().newInstance();
  std::vector<std::int64_t> pings;
  instance.setEventHandler("Ping", [&](std::int64_t value) { pings.push_back(value); });
  instance.call("Ping(value as integer)", std::int64_t{41});
  EXPECT_THAT(pings, ElementsAre(41));
}

TEST_F(InstanceTest, RefusesAHandlerOfTheWrongSignature) {
  host::Object instance = hostFixture().newInstance();
  // The first handler lacks Tick's string parameter. The second has the right parameters but names
  // an event the class does not declare. Both are refused when set, not when the event fires.
  EXPECT_THROW(instance.setEventHandler("Tick", [](std::int64_t) {}), std::logic_error);
  EXPECT_THROW(instance.setEventHandler("Tock", [](std::int64_t, host::String) {}), std::logic_error);
}

}  // namespace

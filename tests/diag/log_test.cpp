/*
 * Checks the form and length of debug log lines by capturing stderr, and how the TQWDEBUG
 * environment variable is read, which has to happen afresh on each call because the tests change
 * it in between.
 */
#include "diag/log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "stderr_capture.h"

namespace {

using testing::ElementsAre;

TEST(LogMessageX, WritesOneLinePerCall) {
  testing_support::StderrCapture capture;
  LogMessageX("%s%s %u", kDebugPrefix, "Unknown encoding in REALBuildUnicodeString", 77u);
  LogMessageX("second");
  EXPECT_THAT(capture.messages(),
              ElementsAre("TQW Debug: Unknown encoding in REALBuildUnicodeString 77", "second"));
}

TEST(LogMessageX, CutsALongLineToItsFirst4095Bytes) {
  const std::string longText(5000, 'x');
  testing_support::StderrCapture capture;
  LogMessageX("%s", longText.c_str());
  // The 905 bytes past the limit are dropped, not carried over into a second line.
  ASSERT_EQ(capture.messages().size(), 1u);
  EXPECT_EQ(capture.messages()[0], longText.substr(0, 4095));
}

TEST(DebugSwitchIsOn, TakesOneTrueAndYesInAnyLetterCase) {
  const struct {
    const char *value;
    bool on;
  } cases[] = {{"1", true},  {"true", true}, {"TRUE", true}, {"True", true}, {"yes", true},   {"YES", true},
               {"yEs", true}, {"0", false},   {"no", false},  {"on", false},  {"", false},    {"11", false},
               {"yes ", false}};
  // The whole value has to match, so "11" and "yes " are off although each begins with an accepted
  // value.
  for (const auto &c : cases) {
    setenv("TQWDEBUG", c.value, 1);
    EXPECT_EQ(DebugSwitchIsOn(), c.on) << '"' << c.value << '"';
  }
  unsetenv("TQWDEBUG");
  EXPECT_FALSE(DebugSwitchIsOn());
}

}  // namespace

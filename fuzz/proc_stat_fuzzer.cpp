// A /proc/PID/stat line as read: any bytes (a command name holds anything, ')' and spaces too).
// No read outside them; and a line made of a command and fields reads its start time back.
#include <string>

#include "fuzz_checks.h"
#include "fuzz_input.h"
#include "process_start.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzzing::FuzzInput input(data, size);
  const uint32_t ticks = input.u32();
  const std::string rest = input.rest();
  fsevents::startTicksFromStat(rest);
  // The command as the kernel puts it: in parentheses, whatever it holds.
  std::string line = "42 (" + rest + ") S";
  for (int field = 4; field < 22; ++field) line += " " + std::to_string(field);
  line += " " + std::to_string(ticks) + " 99 100\n";
  fuzzing::require(fsevents::startTicksFromStat(line) == ticks, "the start time is field 22 after the last ')'");
  return 0;
}

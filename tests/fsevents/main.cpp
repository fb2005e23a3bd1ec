// The host version this run pretends to be comes from HOST_VERSION: a number such as 2019.02, or
// "none" for a host that does not report one; unset, the host's own default. The plug-in is
// started once per process, so every version is a run of its own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <optional>

#include "host/loader.h"
#include "host/runtime.h"

namespace {

void PretendHostVersion() {
  const char *version = std::getenv("HOST_VERSION");
  if (!version) return;
  host::runtime().setHostVersion(std::strcmp(version, "none") == 0 ? std::nullopt
                                                                    : std::optional(std::strtod(version, nullptr)));
}

}  // namespace

int main(int argc, char **argv) {
  ::testing::InitGoogleTest(&argc, argv);
  PretendHostVersion();
  host::loadPlugin(FSEVENTS_PLUGIN_PATH);
  return RUN_ALL_TESTS();
}

/*
 * Brackets one input on the simulated host. The opening call resets the runtime, then sets the
 * version and the plug-in's globals; the closing call takes pending exceptions, then reads the
 * ledger and aborts on any problem.
 */
#include "host_checks.h"

#include <cstdio>
#include <string>

#include "diag/log.h"
#include "fuzz_checks.h"
#include "host/exception.h"
#include "host/ledger.h"
#include "host/runtime.h"
#include "plugin/host_services.h"
#include "plugin/startup.h"

namespace fuzzing {

namespace {

// The thresholds the conversions key on (2012.0, 2013.0), either side of each, and not reported.
const double kHostVersions[] = {0.0, 2011.9, 2012.0, 2012.9, 2013.0, 2023.03};

}  // namespace

void beginHostInput(uint8_t selector) {
  host::runtime().reset();
  // The remainder keeps any selector inside the table: 10 % 6 = 4 picks 2013.0.
  double version = kHostVersions[selector % (sizeof kHostVersions / sizeof kHostVersions[0])];
  host::runtime().setHostVersion(version);
  rbversion_rbversion = version;
  gResolver = &host::resolve;
  DebuggingEnabled = false;
}

void requireCleanHost() {
  host::takePendingExceptions();
  std::string problems = host::ledger().problems();
  if (!problems.empty()) {
    std::fprintf(stderr, "%s\n", problems.c_str());
    fail("a clean host ledger after each input");
  }
  host::ledger().clearFaults();
  requireNoLiveCFObjects();
}

}  // namespace fuzzing

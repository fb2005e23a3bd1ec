/*
 * Settles which back end the tests expect: a name set in FSEVENTS_BACKEND wins, else a probe of
 * this process decides. The same probe backs a global test environment that skips the tests when
 * fanotify is asked for but unusable.
 */
#include "backend_under_test.h"

#include <cstdlib>
#include <string>

#include "fanotify_probe.h"
#include "temp_dir.h"

namespace testing_support {
namespace {

std::string asked() {
  const char *value = std::getenv("FSEVENTS_BACKEND");
  return value != nullptr ? value : "";
}

// Probes once per process, in a temporary folder removed straight afterwards; later calls reuse
// the answer.
const fsevents::FanotifyFitness &fitnessHere() {
  static const fsevents::FanotifyFitness fitness = [] {
    TempDir dir;
    return fsevents::probeFanotify(dir.path().string());
  }();
  return fitness;
}

class FanotifyAvailable : public testing::Environment {
 public:
  void SetUp() override {
    if (asked() == "fanotify" && !fitnessHere().usable)
      GTEST_SKIP() << "FSEVENTS_BACKEND=fanotify, but this process cannot use it: " << fitnessHere().reason;
  }
};

// Registered during static initialisation, before main runs the tests; GoogleTest owns the object.
testing::Environment *const kRegistered = testing::AddGlobalTestEnvironment(new FanotifyAvailable);

}  // namespace

TestedBackend backendUnderTest() {
  const std::string backend = asked();
  if (backend == "inotify") return TestedBackend::kInotify;
  if (backend == "fanotify") return TestedBackend::kFanotify;
  return fitnessHere().usable ? TestedBackend::kFanotify : TestedBackend::kInotify;
}

}  // namespace testing_support

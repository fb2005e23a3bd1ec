// Every test here talks to the host runtime stand-in through the resolver, as the plug-in does in a
// host, and ends with no host reference held, no CF object alive and no exception left pending.
#ifndef FSEVENTS_TESTS_CONVERT_HOST_FIXTURE_H
#define FSEVENTS_TESTS_CONVERT_HOST_FIXTURE_H

#include <CoreFoundation/CoreFoundation.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <type_traits>

#include "host/exception.h"
#include "host/runtime.h"
#include "host/string.h"
#include "host/values.h"
#include "plugin/host_services.h"

class HostTest : public ::testing::Test {
 public:
  // The host version this run stands for: HOST_VERSION from the environment, a current host when
  // unset.
  static double hostVersion();

 protected:
  void SetUp() override;
  void TearDown() override;

  // Whether this test is the first in its process, so the plug-in has found no service yet.
  static bool firstTestInProcess();

  // The one exception raised since the last call; fails the test unless exactly one was.
  host::RaisedException takeRaised();
  // Fails the test if anything was raised since the last call.
  void expectNothingRaised();

  // Calls of every host service since SetUp.
  static std::size_t totalServiceCalls();
};

// The plug-in keeps a service it found for the rest of the process, so a test of a missing service
// must be the first one in its process; ctest runs every test in a process of its own.
#define REQUIRE_PROCESS_OF_ITS_OWN() \
  if (!firstTestInProcess()) GTEST_SKIP() << "needs a process of its own: the plug-in keeps the services it has found"

// A host string the plug-in handed over, taken over by the test.
host::String adoptString(REALstring string);
host::Object adoptObject(REALobject object);

template <class Handle>
Handle handleOf(const host::String &string) {
  return string.handleAs<Handle>();
}

// A CF object owned by the test.
struct CFReleaser {
  void operator()(CFTypeRef object) const { CFRelease(object); }
};
template <class Ref>
using CFHolder = std::unique_ptr<std::remove_pointer_t<Ref>, CFReleaser>;

std::u16string textOf(CFStringRef string);
CFHolder<CFStringRef> makeCFString(const std::u16string &text);

#endif

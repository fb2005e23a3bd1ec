#include "host_fixture.h"

#include <cstdlib>
#include <vector>

#include "diag/log.h"
#include "host/ledger.h"
#include "plugin/startup.h"
#include "standin/cf_live_objects.h"

namespace {

int gTestsStartedInProcess = 0;

}  // namespace

void HostTest::SetUp() {
  ++gTestsStartedInProcess;
  host::runtime().reset();
  host::ledger().clearFaults();
  host::ledger().setFaultObserver([](const std::string &fault) { ADD_FAILURE() << "host ledger: " << fault; });
  rbversion_rbversion = hostVersion();
  host::runtime().setHostVersion(rbversion_rbversion);
  gResolver = &host::resolve;
  DebuggingEnabled = false;
}

// Pending exceptions are taken before the ledger is examined, and the fault observer is removed
// only after the checks, so faults during them are still reported.
void HostTest::TearDown() {
  expectNothingRaised();
  EXPECT_EQ(host::ledger().problems(), "");
  EXPECT_EQ(CFStandInLiveObjectCount(), 0);
  host::ledger().setFaultObserver(nullptr);
  DebuggingEnabled = false;
}

// Text that is not a number reads as 0.0, which selects the behaviour for the oldest hosts.
double HostTest::hostVersion() {
  const char *version = std::getenv("HOST_VERSION");
  return version ? std::strtod(version, nullptr) : host::kDefaultHostVersion;
}

// SetUp counts before the test body runs, so the first test sees 1.
bool HostTest::firstTestInProcess() { return gTestsStartedInProcess == 1; }

// EXPECT_EQ does not stop the test, so an empty list must be handled here: front() on it would be
// undefined.
host::RaisedException HostTest::takeRaised() {
  std::vector<host::RaisedException> raised = host::takePendingExceptions();
  EXPECT_EQ(raised.size(), 1u);
  return raised.empty() ? host::RaisedException{} : raised.front();
}

void HostTest::expectNothingRaised() {
  for (const host::RaisedException &raised : host::takePendingExceptions())
    ADD_FAILURE() << "unexpected " << raised.className << ": " << raised.message.value_or("(nil)");
}

std::size_t HostTest::totalServiceCalls() {
  std::size_t calls = 0;
  for (const std::string &name : host::runtime().serviceNames()) calls += host::runtime().callCount(name);
  return calls;
}

host::String adoptString(REALstring string) {
  return host::String::adopt(reinterpret_cast<host::StringHandle>(string));
}

host::Object adoptObject(REALobject object) {
  return host::Object::adopt(reinterpret_cast<host::ObjectHandle>(object));
}

// The buffer is sized first because CFStringGetCharacters writes into it and adds no terminator;
// embedded zeros are kept. The string must not be null.
std::u16string textOf(CFStringRef string) {
  std::u16string text(static_cast<size_t>(CFStringGetLength(string)), u'\0');
  CFStringGetCharacters(string, CFRangeMake(0, CFStringGetLength(string)), reinterpret_cast<UniChar *>(text.data()));
  return text;
}

CFHolder<CFStringRef> makeCFString(const std::u16string &text) {
  return CFHolder<CFStringRef>(CFStringCreateWithCharacters(
      nullptr, reinterpret_cast<const UniChar *>(text.data()), static_cast<CFIndex>(text.size())));
}

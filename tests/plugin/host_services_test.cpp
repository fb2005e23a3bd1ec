// The binding of host services by name: a service the host offers is looked up once, when the
// plug-in first needs it; one the host lacks is asked for again at every call.
#include <gtest/gtest.h>

#include "host/runtime.h"
#include "plugin/host_services.h"

namespace {

TEST(HostServiceBinding, AServiceIsLookedUpAtEveryCallUntilTheHostOffersItAndThenNeverAgain) {
  gResolver = &host::resolve;
  host::runtime().reset();
  host::runtime().removeService("REALinRuntime");
  for (int call = 0; call < 3; ++call) EXPECT_FALSE(REALinRuntime());
  EXPECT_EQ(host::runtime().lookupCount("REALinRuntime"), 3u) << "a service the host lacks is not asked for again";

  host::runtime().restoreService("REALinRuntime");
  host::runtime().setInRuntime(true);
  for (int call = 0; call < 3; ++call) EXPECT_TRUE(REALinRuntime());
  EXPECT_EQ(host::runtime().lookupCount("REALinRuntime"), 4u) << "a service once found is looked up again";
  EXPECT_EQ(host::runtime().callCount("REALinRuntime"), 3u);
  host::runtime().reset();
}

}  // namespace

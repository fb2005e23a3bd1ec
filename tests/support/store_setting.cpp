/*
 * Swaps an environment variable in the constructor and puts it back in the destructor, unsetting
 * it where getenv had found none before.
 */
#include "store_setting.h"


#include <cstdlib>
#include <filesystem>
#include <system_error>


namespace testing_support {

StoreSetting::StoreSetting(std::string value) : value_(std::move(value)) {
  if (const char *before = std::getenv("FSEVENTS_STORE")) before_ = before;
  setenv("FSEVENTS_STORE", value_.c_str(), 1);
}

StoreSetting::~StoreSetting() {
  if (before_)
    setenv("FSEVENTS_STORE", before_->c_str(), 1);
  else
    unsetenv("FSEVENTS_STORE");
}

}  // namespace testing_support

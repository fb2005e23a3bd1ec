/*
 * Sets the variable on construction and remembers the earlier value; the destructor restores it,
 * or unsets it if there was none.
 */
#include "store_setting.h"

#include <sys/mman.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "shared_ids.h"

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
  std::error_code error;
  // The counter's name comes from the canonical path, so the folder must still exist here;
  // otherwise nothing is unlinked.
  const std::filesystem::path folder = std::filesystem::canonical(value_, error);
  if (!error) shm_unlink(fsevents::SharedIds::nameFor(folder.string()).c_str());
}

}  // namespace testing_support

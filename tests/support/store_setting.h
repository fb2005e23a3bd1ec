// FSEVENTS_STORE set for the life of the object, and as it was again afterwards: it chooses the
// event store of every run of the service that starts meanwhile, in this process and in the
// processes it starts.
#ifndef FSEVENTS_TESTS_STORE_SETTING_H
#define FSEVENTS_TESTS_STORE_SETTING_H

#include <optional>
#include <string>

namespace testing_support {

class StoreSetting {
 public:
  explicit StoreSetting(std::string value);
  ~StoreSetting();
  StoreSetting(const StoreSetting &) = delete;
  StoreSetting &operator=(const StoreSetting &) = delete;

 private:
  std::string value_;
  std::optional<std::string> before_;
};

}  // namespace testing_support

#endif

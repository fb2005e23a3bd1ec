// Host exceptions a plug-in raised, as the calling program sees them once the plug-in returned.
#ifndef HOST_EXCEPTION_H
#define HOST_EXCEPTION_H

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace host {

struct RaisedException {
  std::string className;
  std::optional<std::string> message;  // nothing when "Message" was set to nil (or never set)
  std::int64_t errorNumber = 0;
};

// Thrown by a typed call after the plug-in function returned, when it raised during the call.
class HostException : public std::runtime_error {
 public:
  explicit HostException(std::vector<RaisedException> raised);

  // The first exception raised during the call, the one the program sees.
  const std::string &className() const { return raised_.front().className; }
  const std::optional<std::string> &message() const { return raised_.front().message; }
  std::int64_t errorNumber() const { return raised_.front().errorNumber; }

  // Every exception raised during the call, in order.
  const std::vector<RaisedException> &raised() const { return raised_; }

 private:
  std::vector<RaisedException> raised_;
};

// Takes the exceptions raised on this thread outside any host call (e.g. by a plug-in function
// the operating system called), oldest first.
std::vector<RaisedException> takePendingExceptions();

}  // namespace host

#endif

// Something the user asked for that could not be done; main prints the message and exits 1.
#ifndef FSEVENTS_WATCH_WATCH_FAILURE_H
#define FSEVENTS_WATCH_WATCH_FAILURE_H

#include <stdexcept>

namespace watch {

class WatchFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace watch

#endif

#include "service_thread.h"

namespace fsevents {

ServiceThread::ServiceThread(InotifyKernel &kernel, FanotifyKernel *fanotifyKernel,
                             std::optional<std::string> storeFolder)
    : engine_(kernel, fanotifyKernel, wait_.usable() ? std::move(storeFolder) : std::nullopt, wait_,
              [] { return ServiceClock::now(); }) {
  if (!engine_.opened() || !wait_.usable()) return;
  thread_ = std::thread([this] {
    while (engine_.step()) {
    }
  });
}

ServiceThread::~ServiceThread() {
  if (!thread_.joinable()) return;
  engine_.stop();
  thread_.join();
}

}  // namespace fsevents

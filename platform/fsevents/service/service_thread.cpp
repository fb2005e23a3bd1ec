#include "service_thread.h"

namespace fsevents {

ServiceThread::ServiceThread(InotifyKernel &kernel, FanotifyKernel *fanotifyKernel,
                             std::optional<std::string> storeFolder)
    : engine_(kernel, fanotifyKernel, wait_.usable() ? std::move(storeFolder) : std::nullopt, wait_,
              [] { return ServiceClock::now(); }) {
  if (!engine_.opened() || !wait_.usable()) return;
  reader_ = std::make_unique<InotifyReader>(engine_.inotifyBacklog(), engine_.inotifyFd(), [this] { wait_.wake(); });
  thread_ = std::thread([this] {
    while (engine_.step()) {
    }
  });
}

ServiceThread::~ServiceThread() {
  if (!thread_.joinable()) return;
  engine_.stop();
  thread_.join();
  reader_.reset();
}

}  // namespace fsevents

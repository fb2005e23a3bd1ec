// A command's answer: given once by the service, waited for by the caller that posted it. Each
// command guards its own, so a caller waits for nothing but its command.
#ifndef FSEVENTS_STANDIN_COMMAND_ANSWER_H
#define FSEVENTS_STANDIN_COMMAND_ANSWER_H

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace fsevents {

class CommandAnswer {
 public:
  void give(bool succeeded);
  void wait() const;
  // False: no answer came within `bound`.
  bool waitFor(std::chrono::milliseconds bound) const;
  // False until given.
  bool succeeded() const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable given_;
  bool isGiven_ = false;
  bool succeeded_ = false;
};

}  // namespace fsevents

#endif

// The object behind dispatch_queue_t: work items run one at a time, in order, by whoever serves
// the queue (a thread of its own for each busy spell, or the main run loop for the main queue).
#ifndef FSEVENTS_STANDIN_DISPATCH_SERIAL_QUEUE_H
#define FSEVENTS_STANDIN_DISPATCH_SERIAL_QUEUE_H

#include <dispatch/dispatch.h>

#include <deque>
#include <map>
#include <mutex>
#include <string>

#include "cf_object.h"

namespace cf {

class SerialQueue : public Object {
 public:
  explicit SerialQueue(const char *label);
  ~SerialQueue() override;

  const std::string &label() const { return label_; }
  void async(dispatch_function_t work, void *context);
  void sync(dispatch_function_t work, void *context, const char *caller);
  void setSpecific(const void *key, void *context, dispatch_function_t destructor);
  void *specific(const void *key) const;
  // The queue whose work this thread is running now, or null.
  static SerialQueue *current();

 protected:
  // Both called with the queue's mutex held. wake: work arrived while nobody served the queue;
  // someone must now call drain(). idle: drain() has run the queue dry.
  virtual void wake();
  virtual void idle() {}
  // A sync from this thread now could never be served.
  virtual bool syncWouldWaitForItself() const;
  // Runs items until none is left.
  void drain();

 private:
  struct Work {
    dispatch_function_t function;
    void *context;
  };
  struct Specific {
    void *context;
    dispatch_function_t destructor;
  };

  const std::string label_;
  mutable std::mutex mutex_;
  std::deque<Work> items_;
  bool served_ = false;
  std::map<const void *, Specific> specifics_;
};

SerialQueue *serialQueue(dispatch_queue_t queue, const char *caller);
dispatch_queue_t queueRef(SerialQueue *queue);

}  // namespace cf

#endif

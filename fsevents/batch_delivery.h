// A batch of events being handed to the program on this thread. A handler may destroy the very
// object it is called for (or construct it anew); the tear-down then ends every delivery to that
// object that is under way on this thread, so the batch goes no further into a freed instance.
#ifndef FSEVENTS_FSEVENTS_BATCH_DELIVERY_H
#define FSEVENTS_FSEVENTS_BATCH_DELIVERY_H

#include "plugin/host_services.h"

class BatchDelivery {
 public:
  explicit BatchDelivery(REALobject instance);
  ~BatchDelivery();
  BatchDelivery(const BatchDelivery &) = delete;
  BatchDelivery &operator=(const BatchDelivery &) = delete;

  bool ended() const { return ended_; }

  // Called by the tear-down, possibly from inside a handler of one of these deliveries.
  static void EndDeliveriesTo(REALobject instance);

 private:
  REALobject instance_;
  bool ended_ = false;
  // Deliveries nest when a handler flushes its stream synchronously.
  BatchDelivery *outer_;
};

#endif

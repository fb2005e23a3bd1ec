// A batch of events being handed to the program on this thread. A handler may destroy the very
// object it is called for; the destructor then ends every delivery to that object that is under
// way on this thread, so the batch goes no further into a freed instance.
#ifndef FSEVENTS_FSEVENTS_BATCH_DELIVERY_H
#define FSEVENTS_FSEVENTS_BATCH_DELIVERY_H

#include "plugin/host_services.h"

class BatchDelivery {
 public:
  // `streamContext` is the info of the delivering stream's context.
  BatchDelivery(REALobject instance, const void *streamContext);
  ~BatchDelivery();
  BatchDelivery(const BatchDelivery &) = delete;
  BatchDelivery &operator=(const BatchDelivery &) = delete;

  bool ended() const { return ended_; }

  // Called by the destructor, possibly from inside a handler of one of these deliveries.
  static void EndDeliveriesTo(REALobject instance);
  // Whether this thread is inside a delivery of the stream with that context, ended or not.
  static bool UnderWayOnThisThread(const void *streamContext);

 private:
  REALobject instance_;
  const void *streamContext_;
  bool ended_ = false;
  // Deliveries nest when a handler flushes its stream synchronously.
  BatchDelivery *outer_;
};

#endif

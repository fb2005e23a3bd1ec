#include "fsevents/batch_delivery.h"
#include "fsevents/members.h"
#include "fsevents/stream_teardown.h"

void FSEventsDestructor(REALobject instance) {
  // A handler destroying its own object: the rest of its batch would go to a freed instance.
  BatchDelivery::EndDeliveriesTo(instance);
  TearDownStream(instance);
}

/*
 * Keeps a per-thread chain of the deliveries under way, innermost first. Construction adds a link
 * and destruction restores the outer one, so deliveries must end in reverse order of their start,
 * as local objects do.
 */
#include "fsevents/batch_delivery.h"

namespace {

// A plain pointer: nothing for the thread's exit to destroy.
thread_local BatchDelivery *tInnermostDelivery = nullptr;

}  // namespace

BatchDelivery::BatchDelivery(REALobject instance, const void *streamContext)
    : instance_(instance), streamContext_(streamContext), outer_(tInnermostDelivery) {
  tInnermostDelivery = this;
}

BatchDelivery::~BatchDelivery() { tInnermostDelivery = outer_; }

void BatchDelivery::EndDeliveriesTo(REALobject instance) {
  // The walk goes on past a match, since nested deliveries can serve the same instance.
  for (BatchDelivery *delivery = tInnermostDelivery; delivery; delivery = delivery->outer_)
    if (delivery->instance_ == instance) delivery->ended_ = true;
}

bool BatchDelivery::UnderWayOnThisThread(const void *streamContext) {
  for (BatchDelivery *delivery = tInnermostDelivery; delivery; delivery = delivery->outer_)
    if (delivery->streamContext_ == streamContext) return true;
  return false;
}

#include "fsevents/members.h"
#include "fsevents/stream_teardown.h"

void FSEventsDestructor(REALobject instance) { TearDownStream(instance); }

// The text of FSEventStreamCopyDescription and FSEventStreamShow: for people, never parsed.
#ifndef FSEVENTS_STANDIN_STREAM_DESCRIPTION_H
#define FSEVENTS_STANDIN_STREAM_DESCRIPTION_H

#include <string>

#include "stream.h"

namespace fsevents {

std::string describe(const Stream &stream);

}  // namespace fsevents

#endif

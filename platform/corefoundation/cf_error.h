// What the library's own calls report failures with.
#ifndef FSEVENTS_STANDIN_CF_ERROR_H
#define FSEVENTS_STANDIN_CF_ERROR_H

#include <CoreFoundation/CFError.h>

namespace cf {

// Sets *error (when error is not NULL) to a new POSIX-domain error of the code, Create rule.
void reportPOSIXError(CFErrorRef *error, int code);

}  // namespace cf

#endif

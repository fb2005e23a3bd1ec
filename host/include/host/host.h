// Everything a host program or test uses of the host runtime.
#ifndef HOST_HOST_H
#define HOST_HOST_H

#include "host/class_info.h"
#include "host/class_records.h"
#include "host/declaration.h"
#include "host/exception.h"
#include "host/handles.h"
#include "host/ledger.h"
#include "host/loader.h"
#include "host/object.h"
#include "host/runtime.h"
#include "host/string.h"
#include "host/values.h"

#endif

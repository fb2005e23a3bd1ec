// A store file's layout and its checks: made whole under a name of its own before it takes the
// store's name (so a store file without its tables is damage, never a new store), and checked by
// SQLite's own quick check, its schema version and its tables each time a process opens it.
#ifndef FSEVENTS_STANDIN_STORE_STORE_SCHEMA_H
#define FSEVENTS_STANDIN_STORE_STORE_SCHEMA_H

#include <CoreServices/FSEvents.h>

#include <array>
#include <cstdint>
#include <string>

#include "sqlite_db.h"

namespace fsevents {

// Another process may hold the write lock for one batch or one snapshot; waiting longer than
// this means something is wrong, and the batch is given up (and the gap remembered).
constexpr int kStoreBusyMilliseconds = 10000;
// PRAGMA user_version of the layout below; a store of version 0 is one of the first layout
// (exclusions joined by newlines), brought up to this one when opened.
constexpr int kSchemaVersion = 1;

// Makes the store file when there is none: history known above `currentId`, and dropped up to it
// when `afterReset` (the store before it was damaged).
void makeStoreFile(const std::string &file, FSEventStreamEventId currentId, bool afterReset);
// Prepares an opened store for use; throws a damaged SqliteError when the file fails SQLite's
// check (unless `quickCheck` is false), is empty, has another schema version or lacks a table or
// column the store uses.
void openSchema(Database &db, const std::string &file, bool quickCheck);
void setMeta(Database &db, const char *key, int64_t value);
// A new random (version 4) UUID for a store.
std::array<uint8_t, 16> freshStoreUuid();

}  // namespace fsevents

#endif

// What the store accepts to find on disk. Its folder and files hold the user's history (names
// from inside private folders) and decide what a replay tells, so nothing another user could
// read, write or swap is used: every folder on the way is the user's or root's and no other user
// may write to it (the sticky /tmp is fine), the store folder is private, each file is the
// user's, private, and no symbolic link.
#ifndef FSEVENTS_STANDIN_STORE_STORE_TRUST_H
#define FSEVENTS_STANDIN_STORE_STORE_TRUST_H

#include <optional>
#include <stdexcept>
#include <string>

#include "testable.h"

namespace fsevents {

// A store file the store refuses to use; what() says why and what to do.
class StoreRefused : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Why the folder (canonical, existing) cannot hold a store; nothing when it can. A folder of the
// user's that others may only read or enter is made private first.
FSEVENTS_TESTABLE std::optional<std::string> folderRefusal(const std::string &folder);
// Opens (creating it 0600 when missing, whatever the umask) the store file and checks it and the
// files SQLite keeps beside it; throws StoreRefused for one that is not the user's own, private,
// regular file. A file of the user's open to others is made private.
FSEVENTS_TESTABLE void checkPrivateFile(const std::string &file);
// The file opened with `flags` (O_CREAT makes it 0600) and checked as above; -1 when it is
// missing and not to be made.
int openPrivateFile(const std::string &file, int flags);

}  // namespace fsevents

#endif

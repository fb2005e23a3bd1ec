// The object behind CFURLRef: a URL kept as its (escaped, ASCII) text. A file reference URL also
// remembers the item it was made for.
#ifndef FSEVENTS_STANDIN_CF_URL_OBJECT_H
#define FSEVENTS_STANDIN_CF_URL_OBJECT_H

#include <CoreFoundation/CFURL.h>
#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>

#include "cf_object.h"

namespace cf {

struct FileIdentity {
  dev_t device;
  ino_t inode;
  // Where the item was when the reference was made.
  std::string path;
};

class URL : public Object {
 public:
  explicit URL(std::string text, std::optional<FileIdentity> reference = std::nullopt)
      : Object(kURLTypeId), text_(std::move(text)), reference_(std::move(reference)) {}

  const std::string &text() const { return text_; }
  const std::optional<FileIdentity> &reference() const { return reference_; }

  std::string description() const override { return text_; }
  bool equals(const Object &other) const override { return text_ == static_cast<const URL &>(other).text_; }
  CFHashCode hash() const override { return std::hash<std::string>()(text_); }

 private:
  const std::string text_;
  const std::optional<FileIdentity> reference_;
};

// A file URL of the path, a relative one taken against the current folder now; a trailing '/'
// added for a directory. NULL when the current folder cannot be had.
CFURLRef createFileURL(const std::string &path, bool isDirectory);
// The decoded path of a file URL; nothing for another scheme or a malformed escape.
std::optional<std::string> filePath(const URL &url);

inline URL *url(CFURLRef ref, const char *caller) { return as<URL>(ref, kURLTypeId, caller); }

}  // namespace cf

#endif

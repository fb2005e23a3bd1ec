// A host string: its bytes, the code of their encoding, and nothing else.
#ifndef HOST_SRC_STRING_VALUE_H
#define HOST_SRC_STRING_VALUE_H

#include <atomic>
#include <cstdint>
#include <string>

#include "value.h"

namespace host::detail {

class StringValue final : public Value {
 public:
  StringValue(std::string bytes, std::uint32_t encoding) : bytes_(std::move(bytes)), encoding_(encoding) {}

  // The bytes never move or change while the string lives; a zero byte always follows them.
  const std::string &bytes() const { return bytes_; }
  std::uint32_t encoding() const { return encoding_; }
  void setEncoding(std::uint32_t encoding) { encoding_ = encoding; }

  std::string describe() const override;

 private:
  const std::string bytes_;
  std::atomic<std::uint32_t> encoding_;
};

// A new string handle with one reference.
StringHandle newString(std::string bytes, std::uint32_t encoding);

}  // namespace host::detail

#endif

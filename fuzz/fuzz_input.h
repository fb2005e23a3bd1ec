// Reads a fuzzer's input from the front: a few selector bytes, then the payload. Seeds in
// corpus/ are written in this layout, so they stay readable as files.
#ifndef FSEVENTS_FUZZ_INPUT_H
#define FSEVENTS_FUZZ_INPUT_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace fuzzing {

class FuzzInput {
 public:
  FuzzInput(const uint8_t *data, size_t size) : data_(data), size_(size) {}

  // 0 once the input is used up.
  uint8_t byte() { return offset_ < size_ ? data_[offset_++] : 0; }

  uint32_t u32() {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value |= static_cast<uint32_t>(byte()) << (8 * i);
    return value;
  }

  // Everything not read yet.
  std::string rest() {
    std::string bytes(reinterpret_cast<const char *>(data_) + offset_, size_ - offset_);
    offset_ = size_;
    return bytes;
  }

 private:
  const uint8_t *data_;
  size_t size_;
  size_t offset_ = 0;
};

}  // namespace fuzzing

#endif

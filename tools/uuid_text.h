// A device's event-store UUID in its usual text form.
#ifndef FSEVENTS_WATCH_UUID_TEXT_H
#define FSEVENTS_WATCH_UUID_TEXT_H

#include <cstdint>
#include <string>
#include <vector>

namespace watch {

// 16 bytes, first byte first, as "8-4-4-4-12" upper-case hexadecimal digits.
std::string uuidText(const std::vector<std::uint8_t> &bytes);

}  // namespace watch

#endif

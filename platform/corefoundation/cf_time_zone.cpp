/*
 * Wraps ICU time zones as CF objects and finds the zone from the environment, from system files or
 * from a fixed offset. For the system zone a name is found first, from TZ when it is set and
 * otherwise from /etc/localtime and then /etc/timezone; ICU then looks the name up, and GMT stands
 * in when either step yields nothing. A fixed offset skips the lookup and builds its own zone
 * under a GMT name. Offset queries convert the CF date to ICU's milliseconds and ask the wrapped
 * zone, so the answer includes the daylight saving time in force at that moment.
 */
#include "cf_time_zone.h"

#include <CoreFoundation/CFDate.h>

#include <unicode/simpletz.h>

#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include "cf_string.h"

namespace cf {

TimeZone::TimeZone(std::unique_ptr<icu::TimeZone> zone) : Object(kTimeZoneTypeId), zone_(std::move(zone)) {}

std::string TimeZone::description() const {
  icu::UnicodeString id;
  zone_->getID(id);
  return encodeUTF8(std::u16string(id.getBuffer(), id.length()));
}

// The cast is unchecked: other must already be known to be a TimeZone.
bool TimeZone::equals(const Object &other) const { return *zone_ == *static_cast<const TimeZone &>(other).zone_; }

// ICU zones that compare equal have the same ID, so hashing the ID alone keeps equal objects at
// equal hashes.
CFHashCode TimeZone::hash() const {
  icu::UnicodeString id;
  return static_cast<CFHashCode>(zone_->getID(id).hashCode());
}

const TimeZone *timeZone(CFTimeZoneRef ref, const char *caller) { return as<TimeZone>(ref, kTimeZoneTypeId, caller); }

// CF date 0, the start of 2001 in UTC, becomes 978307200000.
double toICUDate(CFAbsoluteTime at) { return (at + kCFAbsoluteTimeIntervalSince1970) * 1000.0; }

CFAbsoluteTime fromICUDate(double date) { return date / 1000.0 - kCFAbsoluteTimeIntervalSince1970; }

}  // namespace cf

namespace {

constexpr const char *kZoneInfo = "zoneinfo/";

// "/usr/share/zoneinfo/Europe/Berlin" names "Europe/Berlin"; so does a link to it.
std::optional<std::string> zoneIdOfFile(const std::string &path) {
  auto idAfterZoneInfo = [](const std::string &text) -> std::optional<std::string> {
    // The search takes the last match and ignores what precedes it, so a relative link such as
    // "../usr/share/zoneinfo/Europe/Berlin" works as well.
    const size_t at = text.rfind(kZoneInfo);
    if (at == std::string::npos) return std::nullopt;
    return text.substr(at + std::char_traits<char>::length(kZoneInfo));
  };
  if (auto id = idAfterZoneInfo(path)) return id;
  char target[PATH_MAX];
  // readlink writes no terminator, so the string is built from the returned length. It returns -1
  // for a path that is not a link, which gives no name; only one level of link is followed.
  const ssize_t length = readlink(path.c_str(), target, sizeof target - 1);
  if (length <= 0) return std::nullopt;
  return idAfterZoneInfo(std::string(target, length));
}

// TZ holds a zone name ("Europe/Berlin", ":Europe/Berlin") or a path to a zone file; empty is UTC.
std::optional<std::string> zoneIdOfTZ(std::string tz) {
  if (!tz.empty() && tz[0] == ':') tz.erase(0, 1);
  if (tz.empty()) return std::string("UTC");
  if (tz[0] == '/') return zoneIdOfFile(tz);
  return tz;
}

std::optional<std::string> zoneIdOfSystem() {
  if (auto id = zoneIdOfFile("/etc/localtime")) return id;
  std::ifstream file("/etc/timezone");
  std::string id;
  // Extraction stops at white space, which keeps the line's newline out of the name; a missing or
  // empty file makes it fail.
  if (file >> id) return id;
  return std::nullopt;
}

// The zone ICU knows by that name, or nothing (ICU answers unknown names with "Etc/Unknown").
std::unique_ptr<icu::TimeZone> knownZone(const std::string &id) {
  std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(id)));
  icu::UnicodeString found;
  if (!zone || zone->getID(found) == icu::UnicodeString(UCAL_UNKNOWN_ZONE_ID)) return nullptr;
  return zone;
}

// The sign is split off first so that the divisions work on a positive number. 19800 gives
// "GMT+0530", -16200 gives "GMT-0430", and 3661 gives "GMT+010101" because its seconds are not
// zero.
std::string offsetName(long seconds) {
  if (seconds == 0) return "GMT";
  const char sign = seconds < 0 ? '-' : '+';
  const long magnitude = std::labs(seconds);
  char name[32];
  if (magnitude % 60 == 0)
    std::snprintf(name, sizeof name, "GMT%c%02ld%02ld", sign, magnitude / 3600, magnitude / 60 % 60);
  else
    std::snprintf(name, sizeof name, "GMT%c%02ld%02ld%02ld", sign, magnitude / 3600, magnitude / 60 % 60,
                  magnitude % 60);
  return name;
}

}  // namespace

extern "C" {

CFTypeID CFTimeZoneGetTypeID(void) { return cf::kTimeZoneTypeId; }

CFTimeZoneRef CFTimeZoneCopySystem(void) {
  const char *tz = std::getenv("TZ");
  // A TZ that is set but names no known zone ends in GMT below; the system files are read only
  // when TZ is not set at all.
  const auto id = tz != nullptr ? zoneIdOfTZ(tz) : zoneIdOfSystem();
  std::unique_ptr<icu::TimeZone> zone = id ? knownZone(*id) : nullptr;
  // getGMT returns ICU's shared zone, and the wrapper deletes what it holds, so it gets a clone.
  if (!zone) zone.reset(icu::TimeZone::getGMT()->clone());
  return cf::refAs<CFTimeZoneRef>(new cf::TimeZone(std::move(zone)));
}

// Like the real one: whole seconds, at most eighteen hours either way.
CFTimeZoneRef CFTimeZoneCreateWithTimeIntervalFromGMT(CFAllocatorRef, CFTimeInterval ti) {
  constexpr double kLimit = 18.0 * 3600.0;
  // Written as a negated range test so that NaN, which fails both comparisons, is refused too.
  // Both limits themselves are accepted.
  if (!(ti >= -kLimit && ti <= kLimit)) return nullptr;
  // Fractions round down, not towards zero: 1.9 becomes 1 and -0.5 becomes -1. The range test
  // above keeps the milliseconds, at most 64800000, within an int32_t.
  const long seconds = std::lround(std::floor(ti));
  auto zone = std::make_unique<icu::SimpleTimeZone>(static_cast<int32_t>(seconds * 1000),
                                                    icu::UnicodeString::fromUTF8(offsetName(seconds)));
  return cf::refAs<CFTimeZoneRef>(new cf::TimeZone(std::move(zone)));
}

CFTimeInterval CFTimeZoneGetSecondsFromGMT(CFTimeZoneRef tz, CFAbsoluteTime at) {
  const icu::TimeZone &zone = cf::timeZone(tz, "CFTimeZoneGetSecondsFromGMT")->zone();
  int32_t raw = 0;
  int32_t dst = 0;
  UErrorCode status = U_ZERO_ERROR;
  // The false says that the date is in UTC and not local wall time. Both results are in
  // milliseconds: Berlin in summer gives 3600000 and 3600000, hence 7200.0 seconds.
  zone.getOffset(cf::toICUDate(at), false, raw, dst, status);
  if (U_FAILURE(status)) return 0.0;
  return (raw + dst) / 1000.0;
}

}  // extern "C"

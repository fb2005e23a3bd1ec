// The object behind CFTimeZoneRef: an ICU time zone, so offsets follow the zone's DST rules.
#ifndef FSEVENTS_STANDIN_CF_TIME_ZONE_H
#define FSEVENTS_STANDIN_CF_TIME_ZONE_H

#include <CoreFoundation/CFTimeZone.h>

#include <unicode/timezone.h>

#include <memory>

#include "cf_object.h"

namespace cf {

class TimeZone : public Object {
 public:
  explicit TimeZone(std::unique_ptr<icu::TimeZone> zone);

  const icu::TimeZone &zone() const { return *zone_; }

  std::string description() const override;
  bool equals(const Object &other) const override;
  CFHashCode hash() const override;

 private:
  const std::unique_ptr<icu::TimeZone> zone_;
};

const TimeZone *timeZone(CFTimeZoneRef ref, const char *caller);

// ICU counts milliseconds since 1970; CoreFoundation seconds since 2001.
double toICUDate(CFAbsoluteTime at);
CFAbsoluteTime fromICUDate(double date);

}  // namespace cf

#endif

// CFStringNormalize through ICU's normalisers.
#include <CoreFoundation/CFString.h>

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include "cf_string.h"

namespace {

// The instances belong to ICU and are shared, so nobody deletes them. A form outside the four
// cases gives nullptr and leaves status untouched, while a failed load shows in status; the caller
// therefore tests both.
const icu::Normalizer2 *normalizerFor(CFStringNormalizationForm form, UErrorCode &status) {
  switch (form) {
    case kCFStringNormalizationFormD:
      return icu::Normalizer2::getNFDInstance(status);
    case kCFStringNormalizationFormKD:
      return icu::Normalizer2::getNFKDInstance(status);
    case kCFStringNormalizationFormC:
      return icu::Normalizer2::getNFCInstance(status);
    case kCFStringNormalizationFormKC:
      return icu::Normalizer2::getNFKCInstance(status);
  }
  return nullptr;
}

}  // namespace

extern "C" void CFStringNormalize(CFMutableStringRef theString, CFStringNormalizationForm theForm) {
  std::u16string &text = cf::string(theString, "CFStringNormalize")->mutableText("CFStringNormalize");
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2 *normalizer = normalizerFor(theForm, status);
  if (normalizer == nullptr || U_FAILURE(status)) cf::fatal("CFStringNormalize", "unknown normalization form");

  // This constructor aliases the string's own buffer instead of copying it, and false says no
  // terminator follows. The text must stay unchanged while source is read, so it is overwritten
  // only once the normalized copy exists and status is good.
  const icu::UnicodeString source(false, text.data(), static_cast<int32_t>(text.size()));
  const icu::UnicodeString normalized = normalizer->normalize(source, status);
  if (U_FAILURE(status)) cf::fatal("CFStringNormalize", "normalization failed");
  text.assign(normalized.getBuffer(), normalized.length());
}

/*
 * Turns the argument list into a WatchOptions, or throws UsageError with a message that names the
 * option at fault. parseWatchOptions walks the arguments once; each option is looked up in a table
 * whose row holds a function that checks the value and stores it. Later options overwrite earlier
 * ones, except that lists grow and a second question is refused. Rules about several options
 * together wait until the whole line is read, so their order does not matter.
 */
#include "watch_options.h"

#include <charconv>
#include <cmath>
#include <functional>
#include <regex.h>
#include <string_view>

namespace watch {

namespace {

// Takes the text just when all of it is a number that fits T: "12x" stops before the end, and a
// number too large for T sets the error. from_chars skips no blanks and takes no plus sign; a
// minus sign is read for signed types alone.
template <class T>
T integerValue(const std::string &option, const std::string &text) {
  T value{};
  const char *end = text.data() + text.size();
  auto [stop, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || stop != end)
    throw UsageError(option + " needs a whole number, not '" + text + "'");
  return value;
}

bool isBackendName(const std::string &name) { return name == "auto" || name == "inotify" || name == "fanotify"; }

// Digits with at most one decimal point among or after them ("2", "0.5", ".5", "2."): no sign,
// exponent, hexadecimal or blank, which strtod would take.
bool isDecimal(std::string_view text) {
  const std::size_t point = text.find('.');
  const std::string_view whole = text.substr(0, point);
  const std::string_view fraction = point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
  auto digits = [](std::string_view part) { return part.find_first_not_of("0123456789") == std::string_view::npos; };
  // At least one digit is needed, so "." fails although both parts are free of other characters.
  // "1.2.3" splits into "1" and "2.3", and the second point makes the fraction fail.
  return whole.size() + fraction.size() > 0 && digits(whole) && digits(fraction);
}

double secondsValue(const std::string &option, const std::string &text) {
  double value = 0;
  const char *end = text.data() + text.size();
  // isDecimal has to come first, since from_chars would by itself take "-1" or "inf". It also
  // means that a value read here is never negative.
  const bool read = isDecimal(text) && std::from_chars(text.data(), end, value, std::chars_format::fixed).ptr == end;
  if (!read || !std::isfinite(value))
    throw UsageError(option + " needs a decimal number of seconds, not '" + text + "'");
  // A year itself is still allowed. The cast makes the message say 31536000 rather than
  // 31536000.000000.
  if (value > kMostSeconds)
    throw UsageError(option + " can be at most " + std::to_string(static_cast<long long>(kMostSeconds)) +
                     " seconds (a year), not '" + text + "'");
  return value;
}

// Compiles the pattern just to learn whether it is valid, then frees it; the options keep the
// text. A mistake is thus reported before any watch starts.
void checkRegex(const std::string &option, const std::string &pattern) {
  regex_t compiled;
  const int error = regcomp(&compiled, pattern.c_str(), REG_EXTENDED | REG_NOSUB);
  if (error == 0) {
    regfree(&compiled);
    return;
  }
  // regerror cuts a longer message to fit and ends it with NUL. After a failed regcomp there is
  // nothing to free.
  char why[256];
  regerror(error, &compiled, why, sizeof why);
  throw UsageError(option + ": '" + pattern + "' is no regular expression: " + why);
}

// Asking the same question twice is refused as well, because the test is whether any question was
// set before.
void setQuery(WatchOptions &options, Query query, const std::string &option) {
  if (options.query != Query::None) throw UsageError(option + ": only one question at a time");
  options.query = query;
}

using Flag = std::function<void(WatchOptions &)>;
using Valued = std::function<void(WatchOptions &, const std::string &option, const std::string &value)>;

// A row fills exactly one of the two functions. The parser tests flag and otherwise calls valued
// without a test, so a row with both empty would throw std::bad_function_call when its option is
// used.
struct OptionRule {
  const char *name;
  Flag flag;      // set for options without a value
  Valued valued;  // set for options that take one
};

const std::vector<OptionRule> &optionTable() {
  // Built at the first call and kept until the program ends, which lets findOption return
  // references into it.
  static const std::vector<OptionRule> table = {
      {"--file-events", [](WatchOptions &o) { o.fileEvents = true; }, {}},
      {"--folder-events", [](WatchOptions &o) { o.fileEvents = false; }, {}},
      // inotifywait's habits, which are this watcher's defaults: recursive, and watching on.
      {"-r", [](WatchOptions &) {}, {}},
      {"-m", [](WatchOptions &) {}, {}},
      {"--no-store", [](WatchOptions &o) { o.noStore = true; }, {}},
      {"--store-info", [](WatchOptions &o) { setQuery(o, Query::StoreInfo, "--store-info"); }, {}},
      {"--store-empty", [](WatchOptions &o) { setQuery(o, Query::StoreEmpty, "--store-empty"); }, {}},
      {"--no-defer", [](WatchOptions &o) { o.noDefer = true; }, {}},
      {"--watch-root", [](WatchOptions &o) { o.watchRoot = true; }, {}},
      {"--ignore-self", [](WatchOptions &o) { o.ignoreSelf = true; }, {}},
      {"--mark-self", [](WatchOptions &o) { o.markSelf = true; }, {}},
      {"--extended-data", [](WatchOptions &o) { o.extendedData = true; }, {}},
      {"--describe", [](WatchOptions &o) { o.describe = true; }, {}},
      {"--json", [](WatchOptions &o) { o.json = true; }, {}},
      {"-0", [](WatchOptions &o) { o.nulTerminated = true; }, {}},
      {"--help", [](WatchOptions &o) { o.help = true; }, {}},
      {"-h", [](WatchOptions &o) { o.help = true; }, {}},
      {"--current-id", [](WatchOptions &o) { setQuery(o, Query::CurrentEventId, "--current-id"); }, {}},
      {"--device-id", [](WatchOptions &o) { setQuery(o, Query::DeviceId, "--device-id"); }, {}},
      {"--uuid", [](WatchOptions &o) { setQuery(o, Query::Uuid, "--uuid"); }, {}},
      {"--since",
       {},
       [](WatchOptions &o, const std::string &name, const std::string &v) {
         o.since = v == "now" ? std::nullopt : std::optional(integerValue<std::uint64_t>(name, v));
         // An empty optional compares less than any number, so "now" passes this test.
         // 9223372036854775808 still fits the unsigned type but is one above the limit and is
         // refused.
         if (o.since > kHighestStoredId)
           throw UsageError(name + " takes ids up to " + std::to_string(kHighestStoredId) +
                            ", the highest the event store holds, not '" + v + "'");
       }},
      {"--latency",
       {},
       [](WatchOptions &o, const std::string &name, const std::string &v) { o.latency = secondsValue(name, v); }},
      {"--device",
       {},
       [](WatchOptions &o, const std::string &name, const std::string &v) {
         o.device = integerValue<std::int64_t>(name, v);
       }},
      {"--exclude", {}, [](WatchOptions &o, const std::string &, const std::string &v) { o.exclusions.push_back(v); }},
      {"--exclude-name",
       {},
       [](WatchOptions &o, const std::string &name, const std::string &v) {
         if (v.empty()) throw UsageError(name + " needs a pattern");
         o.excludedNames.push_back(v);
       }},
      {"--exclude-regex",
       {},
       [](WatchOptions &o, const std::string &name, const std::string &v) {
         checkRegex(name, v);
         o.excludedMatches.push_back(v);
       }},
      {"--count",
       {},
       [](WatchOptions &o, const std::string &name, const std::string &v) {
         o.count = integerValue<std::uint64_t>(name, v);
         if (*o.count == 0) throw UsageError(name + " needs at least 1");
       }},
      {"--timeout",
       {},
       [](WatchOptions &o, const std::string &name, const std::string &v) {
         const double seconds = secondsValue(name, v);
         o.timeout = seconds > 0 ? std::optional(seconds) : std::nullopt;  // 0 is none, as for inotifywait -t 0
       }},
      {"--format",
       {},
       [](WatchOptions &o, const std::string &name, const std::string &v) {
         try {
           o.format = parseRecordFormat(v);
         } catch (const FormatError &e) {
           throw UsageError(name + ": " + e.what());
         }
       }},
      {"--plugin", {}, [](WatchOptions &o, const std::string &, const std::string &v) { o.plugin = v; }},
      {"--backend",
       {},
       [](WatchOptions &o, const std::string &name, const std::string &v) {
         if (!isBackendName(v)) throw UsageError(name + " needs auto, inotify or fanotify, not '" + v + "'");
         o.backend = v;
       }},
      {"--last-id-before",
       {},
       [](WatchOptions &o, const std::string &name, const std::string &v) {
         // Comes before the time is read, so a second question is reported as such even when its
         // time is malformed too.
         setQuery(o, Query::LastEventIdBefore, name);
         auto time = parseLocalDateTime(v);
         if (!time)
           throw UsageError(name + " needs a time like '2024-05-31 18:00:00' (local) or '2024-05-31T18:00:00Z', not '" +
                            v + "'");
         o.queryTime = *time;
       }},
  };
  return table;
}

// Names must match in full: neither "--late" for --latency nor the bundled "-rm" is found. The
// caller has already cut off "=value".
const OptionRule &findOption(const std::string &name) {
  for (const OptionRule &rule : optionTable())
    if (name == rule.name) return rule;
  throw UsageError("unknown option '" + name + "'");
}

// Runs after the last argument, so "--current-id src" and "src --current-id" fail alike.
void checkCombination(const WatchOptions &options) {
  if (options.query == Query::DeviceId && options.device)
    throw UsageError("--device-id asks for the device of each PATH; leave out --device");
  const std::pair<Query, const char *> pathless[] = {{Query::CurrentEventId, "--current-id"},
                                                     {Query::StoreInfo, "--store-info"},
                                                     {Query::StoreEmpty, "--store-empty"}};
  for (const auto &[query, option] : pathless)
    if (options.query == query && !options.paths.empty()) throw UsageError(std::string(option) + " takes no PATH");
  if (options.format && options.json) throw UsageError("--format and --json each give the records' form; choose one");
}

}  // namespace

// Null, as getenv gives for an unset variable, and an empty value both pass. --backend is
// stricter: there an empty name is refused.
void checkBackendSetting(const char *setting) {
  if (setting != nullptr && *setting != '\0' && !isBackendName(setting))
    throw UsageError("FSEVENTS_BACKEND='" + std::string(setting) + "' names no back end: auto, inotify or fanotify");
}

WatchOptions parseWatchOptions(const std::vector<std::string> &arguments) {
  WatchOptions options;
  bool optionsEnded = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string &argument = arguments[i];
    // An empty argument and a lone "-" count as paths. After "--" everything does, which is how a
    // path starting with '-' can be given.
    if (optionsEnded || argument.empty() || argument[0] != '-' || argument == "-") {
      options.paths.push_back(argument);
      continue;
    }
    if (argument == "--") {
      optionsEnded = true;
      continue;
    }
    // The first '=' divides name and value, so "--exclude-name=a=b" gives the pattern "a=b".
    const std::size_t equals = argument.find('=');
    const std::string name = argument.substr(0, equals);
    const OptionRule &rule = findOption(name);
    if (rule.flag) {
      if (equals != std::string::npos) throw UsageError(name + " takes no value");
      rule.flag(options);
    } else if (equals != std::string::npos) {
      rule.valued(options, name, argument.substr(equals + 1));
    } else if (i + 1 < arguments.size()) {
      // The next argument is taken whatever it looks like, and ++i keeps the loop from reading it
      // again. "--count --json" therefore complains that "--json" is no whole number.
      rule.valued(options, name, arguments[++i]);
    } else {
      throw UsageError(name + " needs a value");
    }
  }
  checkCombination(options);
  return options;
}

}  // namespace watch

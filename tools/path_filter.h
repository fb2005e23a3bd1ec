// The tool's own filters, beside the stream's exclusion folders: name patterns (globs, as in
// .gitignore and watchman) and extended regular expressions (as in inotifywait and fswatch).
#ifndef FSEVENTS_WATCH_PATH_FILTER_H
#define FSEVENTS_WATCH_PATH_FILTER_H

#include <regex.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace watch {

class PathFilter {
 public:
  // `roots` are the watched paths as events name them: a glob is matched against the part of a
  // path below its root. A glob without '/' matches any one name there ("*.log", "node_modules");
  // one with '/' matches from the root on ("build/*.o"). Either way a folder that matches takes
  // everything inside it along. A regular expression is matched against the whole path.
  // Throws std::invalid_argument for an expression regcomp refuses.
  PathFilter(std::vector<std::string> roots, std::vector<std::string> globs, const std::vector<std::string> &regexes);

  bool excludes(std::string_view path) const;
  bool empty() const { return globs_.empty() && regexes_.empty(); }

 private:
  struct Compiled {
    regex_t regex;
    ~Compiled() { regfree(&regex); }
  };
  std::string_view belowRoot(std::string_view path) const;
  bool globMatches(std::string_view below) const;

  std::vector<std::string> roots_;
  std::vector<std::string> globs_;
  std::vector<std::unique_ptr<Compiled>> regexes_;
};

}  // namespace watch

#endif

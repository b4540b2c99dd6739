#pragma once
// Regular-expression search over bytes, ASCII letter case ignored, with the
// rules of PCRE2 (through QRegularExpression): greedy, leftmost match, the
// first alternative that fits. The match keeps its state on the heap: no
// input, however long, deepens the thread's stack.
#include <memory>
#include <string>
#include <vector>

namespace plat {

class Regex {
 public:
  // Raises plat::Exception for a pattern that does not compile.
  explicit Regex(const std::string& pattern);
  ~Regex();
  Regex(Regex&&) noexcept;
  Regex& operator=(Regex&&) noexcept;

  struct Match {
    size_t position = 0;  // of the whole match, in bytes
    size_t length = 0;
    std::vector<std::string> groups;  // [0] is the whole match; "" for a group that took no part
  };
  // The first match in text; false when there is none.
  bool search(const std::string& text, Match& match) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> d_;
};

}  // namespace plat

#pragma once
// What an update run could not do: a file that could not be downloaded or
// put in place. A run records its build only when it did everything, so that
// the next start takes up what is left. Written from the install worker's
// thread as well as the window's.
#include <mutex>
#include <string>
#include <vector>

class RunOutcome {
 public:
  // A file of the list the run leaves out: logged with why, and kept.
  void leftOut(const std::string& file, const std::string& why);
  // The same, and the user is shown message (from any thread; it returns
  // once the message is answered).
  void leftOutAndSaid(const std::string& file, const std::string& message);
  // True while nothing was left out.
  bool complete() const;
  std::vector<std::string> leftOutFiles() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> leftOut_;
};

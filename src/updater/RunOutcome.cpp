/*
 * Keeps the files an update run leaves out, logging each on one line and optionally showing the
 * user a message; a mutex guards the list, and complete() reports whether it is still empty.
 */
#include "updater/RunOutcome.h"

#include <algorithm>

#include "platform/Dialogs.h"
#include "platform/Log.h"

void RunOutcome::leftOut(const std::string& file, const std::string& why) {
  // One line in the log, whatever the message's layout.
  std::string line = "File left out, the build stays unrecorded: " + file + ": " + why;
  std::replace(line.begin(), line.end(), '\n', ' ');
  plat::log(line);
  std::lock_guard<std::mutex> lock(mutex_);
  leftOut_.push_back(file);
}

void RunOutcome::leftOutAndSaid(const std::string& file, const std::string& message) {
  // Recorded before the message box, which blocks until answered, so the file already counts as
  // left out meanwhile.
  leftOut(file, message);
  plat::msgBox(message);
}

bool RunOutcome::complete() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return leftOut_.empty();
}

std::vector<std::string> RunOutcome::leftOutFiles() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // Returned as a copy made under the lock, so callers can read it while other threads append.
  return leftOut_;
}

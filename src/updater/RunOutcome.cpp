#include "updater/RunOutcome.h"

#include "platform/Log.h"

void RunOutcome::leftOut(const std::string& file, const std::string& why) {
  plat::log("File left out, the build stays unrecorded: " + file + " (" + why + ")");
  std::lock_guard<std::mutex> lock(mutex_);
  leftOut_.push_back(file);
}

bool RunOutcome::complete() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return leftOut_.empty();
}

std::vector<std::string> RunOutcome::leftOutFiles() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return leftOut_;
}

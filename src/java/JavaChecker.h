#pragma once
// Before each update run: is a Java runtime of version 8 or later installed?
// If not, offer to install it; the launcher goes on only when it may.
#include <cstdint>

class JavaChecker {
 public:
  static constexpr int64_t kMinVersion = 8;

  // The second number of the `java -version` banner (8 for 1.8.0_161), or -1
  // when there is no usable banner.
  int64_t JavaGetInstalledVersion();
  // Returns only when the launcher may go on; every other outcome quits.
  void CheckJava();
};

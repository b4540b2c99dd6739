#pragma once
// Before each update run: is a Java runtime of version 8 or later installed?
// If not, offer to install it; the launcher goes on only when it may.
#include <cstdint>
#include <string>

class JavaChecker {
 public:
  static constexpr int64_t kMinVersion = 8;

  // macOS's own lookup of a Java 8 runtime, which runs that runtime's
  // `java -version`; found through PATH elsewhere (a stand-in). It fails when
  // no Java 8 is installed, without falling back to another version. Only
  // the program's path differs between the systems.
#ifdef __APPLE__
  static constexpr const char* kJavaHome = "/usr/libexec/java_home";
#else
  static constexpr const char* kJavaHome = "java_home";
#endif
  static constexpr const char* kJava8Arguments = " -F -v 1.8 --exec java -version";

  // The second number of the Java 8 runtime's banner when the system knows
  // one, else of the `java -version` banner (8 for 1.8.0_161); -1 when there
  // is no usable banner.
  int64_t JavaGetInstalledVersion();
  // Returns only when the launcher may go on; every other outcome quits.
  void CheckJava();

 private:
  // The second number of the banner that command prints, or -1.
  static int64_t readBanner(const std::string& command);
};

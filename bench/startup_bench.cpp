// What an offline start costs with long stored lists: the built launcher, a
// stored user, no network, and remote.xml and local.xml of 1,000,000 archive
// names each, against the same start with no lists. No install was under
// way, so the start must not read them.
// Goal: the lists add at most 10% to the start.
//   startup_bench [rounds]      (default 3; the best of each is kept)
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "BenchSupport.h"
#include "CheckSupport.h"

namespace {

constexpr int kNames = 1000000;
constexpr double kGoal = 1.10;

void writeText(const bench::fs::path& file, const std::string& text) {
  bench::fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

void writeScript(const bench::fs::path& file, const std::string& body) {
  writeText(file, "#!/bin/sh\n" + body + "\n");
  ::chmod(file.c_str(), 0755);
}

// A launcher folder beside a folder of stand-ins: offline, the client in place.
bench::fs::path makeFolder(const bench::fs::path& root, bool lists) {
  const bench::fs::path launcher = root / "launcher";
  const bench::fs::path exe = launcher / "SorvelStart.app/Contents/MacOS/SorvelStart";
  bench::fs::create_directories(exe.parent_path());
  bench::fs::copy_file(BUILT_BUNDLE "/Contents/MacOS/SorvelStart", exe);
  bench::fs::copy(BUILT_BUNDLE "/Contents/Resources", launcher / "SorvelStart.app/Contents/Resources",
                  bench::fs::copy_options::recursive);
  writeText(launcher / "Settings/Info/user.xml", "<user><user_id>1</user_id><username>u</username></user>");
  writeText(launcher / "Client.app/Contents/MacOS/Client", "");
  writeScript(root / "bin/ping", "exit 1");
  writeScript(root / "bin/open", "exit 0");
  if (lists) {
    std::string xml = "<r><build>2</build><files>";
    xml.reserve(static_cast<size_t>(kNames) * 64);
    for (int i = 0; i < kNames; ++i) {
      xml += "<f><name>dist/live/apps/A" + std::to_string(i) + ".app.zip</name><hash>0</hash><size>1</size></f>";
    }
    xml += "</files></r>";
    writeText(launcher / "_updates/remote.xml", xml);
    writeText(launcher / "_updates/local.xml", xml);
  }
  return exe;
}

double startSeconds(const bench::fs::path& exe, const bench::fs::path& bin) {
  const std::string path = bin.string() + ":" + std::getenv("PATH");
  setenv("PATH", path.c_str(), 1);
  // Its log lines stay out of the report.
  return bench::spawn({"/bin/sh", "-c", "exec \"$0\" 2>/dev/null", exe.string()}).seconds;
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  bench::TempFolder temp("startup-bench");
  const std::string basePath = std::getenv("PATH");
  const bench::fs::path bare = makeFolder(temp.path / "bare", false);
  const bench::fs::path listed = makeFolder(temp.path / "listed", true);
  double bestBare = 1e300;
  double bestListed = 1e300;
  for (int round = 0; round < rounds; ++round) {
    setenv("PATH", basePath.c_str(), 1);
    bestBare = std::min(bestBare, startSeconds(bare, temp.path / "bare/bin"));
    setenv("PATH", basePath.c_str(), 1);
    bestListed = std::min(bestListed, startSeconds(listed, temp.path / "listed/bin"));
  }
  const double ratio = bestListed / bestBare;
  std::printf("offline start: %.3f s with no lists, %.3f s with lists of %d archive names: %.2fx (goal <= %.2f) %s\n",
              bestBare, bestListed, kNames, ratio, kGoal, ratio <= kGoal ? "OK" : "OVER");
  return ratio <= kGoal ? 0 : 2;
}

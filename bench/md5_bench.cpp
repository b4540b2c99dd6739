// MD5 of a file: MiscUtils::md5File against md5sum on the same files in the
// same run, and the peak memory of each for two file sizes.
//
//   md5_bench [large MiB = 512] [small MiB = 16] [rounds = 3]
//
// Each hash runs in a fresh process (this program with --hash, or md5sum), so
// wall time is measured alike; md5File's process reports its own peak resident
// memory (VmHWM).
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "util/MiscUtils.h"

namespace fs = std::filesystem;

namespace {

using bench::Run;
using bench::spawn;
using bench::writeFile;

struct Result {
  double ours = 1e9, theirs = 1e9;
  long oursKiB = 0;
};

Result measure(const std::string& self, const fs::path& file, int rounds) {
  Result res;
  spawn({"cat", file.string()});  // into the page cache, for both alike
  for (int i = 0; i < rounds; ++i) {
    Run ours = spawn({self, "--hash", file.string()});
    Run theirs = spawn({"md5sum", file.string()});
    if (ours.output.substr(0, 32) != theirs.output.substr(0, 32)) {
      std::cerr << "digests differ: " << ours.output << " / " << theirs.output << "\n";
      std::exit(1);
    }
    res.ours = std::min(res.ours, ours.seconds);
    res.theirs = std::min(res.theirs, theirs.seconds);
    res.oursKiB = std::max(res.oursKiB, std::atol(ours.output.c_str() + std::min<size_t>(33, ours.output.size())));
  }
  return res;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--hash") {
    std::string digest = MiscUtils::md5File(argv[2]);
    long hwm = 0;
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("VmHWM:", 0) == 0) hwm = std::atol(line.c_str() + 6);
    }
    std::cout << digest << " " << hwm << "\n";
    return 0;
  }
  uint64_t largeMiB = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 512;
  uint64_t smallMiB = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 16;
  int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
  std::string self = fs::read_symlink("/proc/self/exe").string();

  const char* tmpdir = std::getenv("TMPDIR");
  fs::path dir = fs::path(tmpdir && *tmpdir ? tmpdir : "/tmp") / ("md5_bench." + std::to_string(getpid()));
  fs::create_directories(dir);
  fs::path small = dir / "small", large = dir / "large";
  writeFile(small, smallMiB << 20);
  writeFile(large, largeMiB << 20);

  Result s = measure(self, small, rounds);
  Result l = measure(self, large, rounds);
  fs::remove_all(dir);

  double mib = static_cast<double>(largeMiB);
  double ratio = l.theirs / l.ours;
  std::printf("md5File vs md5sum, %llu MiB file, best of %d:\n", static_cast<unsigned long long>(largeMiB), rounds);
  std::printf("  md5File %.3f s (%.0f MiB/s), md5sum %.3f s (%.0f MiB/s)\n", l.ours, mib / l.ours, l.theirs,
              mib / l.theirs);
  std::printf("  throughput ratio md5File/md5sum: %.2f (goal >= 0.90) %s\n", ratio, ratio >= 0.9 ? "ok" : "BELOW GOAL");
  std::printf("peak resident memory of md5File's process:\n");
  std::printf("  %llu MiB file %ld KiB, %llu MiB file %ld KiB (difference %ld KiB)\n",
              static_cast<unsigned long long>(smallMiB), s.oursKiB, static_cast<unsigned long long>(largeMiB),
              l.oursKiB, l.oursKiB - s.oursKiB);
  // Bounded by one chunk, whatever the size: allow a little allocator slack.
  bool bounded = l.oursKiB - s.oursKiB < 1024;
  std::printf("  independent of file size: %s\n", bounded ? "ok" : "NO");
  return ratio >= 0.9 && bounded ? 0 : 1;
}

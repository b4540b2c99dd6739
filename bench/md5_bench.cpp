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

#include "util/MiscUtils.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

struct Run {
  double seconds = 0;
  std::string output;
};

// Runs args; keeps at most the first 4 KiB of what it prints.
Run spawn(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  int fds[2];
  if (pipe(fds) != 0) std::exit(2);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
  posix_spawn_file_actions_addclose(&fa, fds[0]);
  auto start = std::chrono::steady_clock::now();
  pid_t pid;
  if (posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) {
    std::cerr << "cannot run " << args[0] << "\n";
    std::exit(2);
  }
  posix_spawn_file_actions_destroy(&fa);
  close(fds[1]);
  Run r;
  char buf[256];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) {
    if (r.output.size() < 4096) r.output.append(buf, static_cast<size_t>(n));
  }
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::cerr << args[0] << " failed\n";
    std::exit(2);
  }
  return r;
}

void writeFile(const fs::path& file, uint64_t bytes) {
  std::vector<char> block(1 << 20);
  uint32_t x = 2463534242u;
  for (char& c : block) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x);
  }
  std::ofstream out(file, std::ios::binary);
  for (uint64_t left = bytes, i = 0; left > 0; ++i) {
    block[i % block.size()] ^= static_cast<char>(i);  // no two blocks alike
    size_t n = static_cast<size_t>(std::min<uint64_t>(left, block.size()));
    out.write(block.data(), static_cast<std::streamsize>(n));
    left -= n;
  }
}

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

/*
 * spawn starts the program with posix_spawnp, pipes its standard output back and times it from
 * just before the start until it has been reaped; any failure ends this process with status 2.
 * writeFile makes one 1 MiB xorshift block, writes it over and over with one byte changed each
 * pass, and feeds plat::Md5 exactly the bytes written.
 */
#pragma once
// What the benchmarks share: running a program and timing it, and writing a
// file of pseudo-random bytes.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "platform/Md5.h"

// posix_spawnp is given this so the child runs with this process's environment.
extern char** environ;

namespace bench {

namespace fs = std::filesystem;

struct Run {
  double seconds = 0;
  std::string output;
};

// Runs args; keeps at most the first 4 KiB of what it prints.
inline Run spawn(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  // posix_spawnp needs a null-terminated argv; the pointers borrow args' strings.
  argv.push_back(nullptr);
  int fds[2];
  if (pipe(fds) != 0) std::exit(2);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // The child's standard output becomes the pipe's write end, and the child does not keep the read
  // end.
  posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
  posix_spawn_file_actions_addclose(&fa, fds[0]);
  auto start = std::chrono::steady_clock::now();
  pid_t pid;
  if (posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) {
    std::cerr << "cannot run " << args[0] << "\n";
    std::exit(2);
  }
  posix_spawn_file_actions_destroy(&fa);
  // Without closing the parent's write end, read would never see end of file and the loop below
  // would block.
  close(fds[1]);
  Run r;
  char buf[256];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) {
    // Reading goes on past the limit, so the child never stalls on a full pipe.
    if (r.output.size() < 4096) r.output.append(buf, static_cast<size_t>(n));
  }
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // The time includes starting, running and reaping the child.
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::cerr << args[0] << " failed\n";
    std::exit(2);
  }
  return r;
}

// Writes pseudo-random bytes and returns their digest.
inline std::string writeFile(const fs::path& file, uint64_t bytes) {
  std::vector<char> block(1 << 20);
  // A fixed nonzero seed gives the same bytes every run; a zero xorshift state would stay zero.
  uint32_t x = 2463534242u;
  for (char& c : block) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x);
  }
  plat::Md5 md5;
  std::ofstream out(file, std::ios::binary);
  for (uint64_t left = bytes, i = 0; left > 0; ++i) {
    // Successive blocks differ: pass 0 XORs byte 0 with 0, leaving the first block as made, and
    // pass 1 changes byte 1.
    block[i % block.size()] ^= static_cast<char>(i);
    // The last write may be short: 3.5 MiB gives three full blocks and one of 0.5 MiB.
    size_t n = static_cast<size_t>(std::min<uint64_t>(left, block.size()));
    out.write(block.data(), static_cast<std::streamsize>(n));
    md5.update(block.data(), n);
    left -= n;
  }
  return md5.hexDigest();
}

}  // namespace bench

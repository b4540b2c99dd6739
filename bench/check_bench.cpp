// The check phase over thousands of installed, up-to-date files, timed against
// md5sum over the same files in the same run, with the main thread's 100 ms
// timer counted while the check runs.
//   check_bench [files] [megabytes]      (defaults: 5000 files, 1100 MB)
#include <QApplication>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "CheckSupport.h"
#include "platform/Log.h"

using bench::CheckRun;

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication qt(argc, argv);
  const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5000;
  const uint64_t megabytes = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1100;

  bench::TempFolder temp("check-bench");
  const bench::fs::path& root = temp.path;

  plat::setLogSink([](const std::string&) {});
  app::App app;
  bench::useInstallation(app, root);

  std::printf("writing %d files, about %llu MB, in %s ...\n", count, static_cast<unsigned long long>(megabytes),
              root.c_str());
  bench::Installation inst = bench::install(root, count, megabytes * 1024 * 1024);
  bench::md5sumSeconds(inst);  // both timed passes read from the page cache

  // Alternate the two and keep the best of each.
  double bestSum = 1e300;
  CheckRun best;
  best.seconds = 1e300;
  for (int round = 0; round < 3; ++round) {
    bestSum = std::min(bestSum, bench::md5sumSeconds(inst));
    CheckRun run = bench::runUpToDateCheck(count);
    if (run.seconds < best.seconds) best = run;
  }

  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  const double ratio = best.seconds / bestSum;
  std::printf("files: %d, bytes: %llu (%.2f GB)\n", inst.files, static_cast<unsigned long long>(inst.bytes),
              static_cast<double>(inst.bytes) / (1024.0 * 1024 * 1024));
  std::printf("md5sum: %.3f s   check: %.3f s   ratio check/md5sum: %.2f (goal <= 1.20) %s\n", bestSum,
              best.seconds, ratio, ratio <= 1.2 ? "OK" : "OVER");
  std::printf("main-thread timer during the check: %d ticks in %.2f s (about %d expected), longest gap %.0f ms\n",
              best.ticks, best.seconds, static_cast<int>(best.seconds * 10), best.longestGapMs);
  std::printf("peak memory: %ld MB\n", usage.ru_maxrss / 1024);
  return ratio <= 1.2 ? 0 : 2;
}

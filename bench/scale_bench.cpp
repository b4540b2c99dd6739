// How the check's cost grows with the length of the file list, all in one run:
//  - an up-to-date check of 20,000 and of 80,000 tiny installed files, and
//    md5sum over the same 80,000 files;
//  - 25,000 and 100,000 archives found up to date through local.xml alone
//    (only their items in place, the same entries in local.xml and the list);
//  - the install step over 20,000 and 80,000 staged tiny files.
// Goals: four times the entries cost at most 4.6 times the time; the 80,000-file
// check within 4 times md5sum's time.
//   scale_bench [rounds]      (default 5; the best of each is kept)
#include <QApplication>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "CheckSupport.h"
#include "platform/Log.h"
#include "updater/MoveFilesWorker.h"
#include "updater/RunOutcome.h"

namespace {

constexpr double kGrowthGoal = 4.6;
constexpr double kMd5sumGoal = 4.0;
constexpr uint64_t kTinyFile = 64;  // average bytes

struct Case {
  int count;
  bench::Listed where;
  bench::fs::path root;
  bench::Installation inst;
  double best = 1e300;
};

const char* verdict(bool ok) { return ok ? "OK" : "OVER"; }

// Stages `count` tiny files in the updates folder below root, as the
// downloads leave them.
void stage(const bench::fs::path& root, int count) {
  for (int i = 0; i < count; ++i) {
    bench::fs::path file = root / "_updates/data" / ("d" + std::to_string(i % 50)) / ("f" + std::to_string(i) + ".bin");
    bench::fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << "staged " << i;
  }
}

// The install step over the files staged below root.
double installSeconds(app::App& app, const bench::fs::path& root, int count) {
  bench::useInstallation(app, root);
  stage(root, count);
  RunOutcome outcome;
  MoveFilesWorker worker(outcome);
  QElapsedTimer clock;
  clock.start();
  bench::runToEnd(worker);
  const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
  if (!worker.Completed() || worker.total() != count || worker.progress() != count) {
    std::fprintf(stderr, "the install step ended at %lld of %lld; expected %d\n",
                 static_cast<long long>(worker.progress()), static_cast<long long>(worker.total()), count);
    std::exit(1);
  }
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication qt(argc, argv);
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;

  bench::TempFolder temp("scale-bench");
  plat::setLogSink([](const std::string&) {});
  app::App app;

  Case cases[] = {{20000, bench::Listed::Installed, {}, {}},
                  {80000, bench::Listed::Installed, {}, {}},
                  {25000, bench::Listed::InLocalList, {}, {}},
                  {100000, bench::Listed::InLocalList, {}, {}}};
  Case& small = cases[0];
  Case& large = cases[1];
  Case& localSmall = cases[2];
  Case& localLarge = cases[3];
  std::printf("writing the installations in %s ...\n", temp.path.c_str());
  for (Case& c : cases) {
    c.root = temp.path / ("n" + std::to_string(c.count));
    c.inst = bench::install(c.root, c.count, kTinyFile * static_cast<uint64_t>(c.count), c.where);
  }
  bench::md5sumSeconds(small.inst);  // every timed pass reads from the page cache
  bench::md5sumSeconds(large.inst);

  double bestSum = 1e300;
  double bestSmallSum = 1e300;
  double bestSmallInstall = 1e300;
  double bestLargeInstall = 1e300;
  for (int round = 0; round < rounds; ++round) {
    bestSmallSum = std::min(bestSmallSum, bench::md5sumSeconds(small.inst));
    bestSum = std::min(bestSum, bench::md5sumSeconds(large.inst));
    for (Case& c : cases) {
      bench::useInstallation(app, c.root);
      c.best = std::min(c.best, bench::runUpToDateCheck(c.count).seconds);
    }
  }
  // After the checks: the install step's files would crowd theirs out of the caches.
  for (int round = 0; round < rounds; ++round) {
    bestSmallInstall = std::min(bestSmallInstall, installSeconds(app, temp.path / "install-small", small.count));
    bestLargeInstall = std::min(bestLargeInstall, installSeconds(app, temp.path / "install-large", large.count));
  }

  const double growth = large.best / small.best;
  const double versusSum = large.best / bestSum;
  const double localGrowth = localLarge.best / localSmall.best;
  std::printf("installed, tiny files: check of %d %.3f s, of %d %.3f s: %.2fx the time for 4x the entries "
              "(goal <= %.1f) %s\n",
              small.count, small.best, large.count, large.best, growth, kGrowthGoal,
              verdict(growth <= kGrowthGoal));
  std::printf("md5sum over the %d files: %.3f s; check/md5sum %.2f (goal <= %.1f) %s\n", large.count, bestSum,
              versusSum, kMd5sumGoal, verdict(versusSum <= kMd5sumGoal));
  std::printf("(md5sum over the %d files: %.3f s, %.2fx of it for the %d)\n", small.count, bestSmallSum,
              bestSum / bestSmallSum, large.count);
  std::printf("through local.xml: check of %d %.3f s, of %d %.3f s: %.2fx the time for 4x the entries "
              "(goal <= %.1f) %s\n",
              localSmall.count, localSmall.best, localLarge.count, localLarge.best, localGrowth, kGrowthGoal,
              verdict(localGrowth <= kGrowthGoal));
  const double installGrowth = bestLargeInstall / bestSmallInstall;
  std::printf("install step: %d staged files %.3f s, %d %.3f s: %.2fx the time for 4x the files "
              "(goal <= %.1f) %s\n",
              small.count, bestSmallInstall, large.count, bestLargeInstall, installGrowth, kGrowthGoal,
              verdict(installGrowth <= kGrowthGoal));
  const bool ok = growth <= kGrowthGoal && versusSum <= kMd5sumGoal && localGrowth <= kGrowthGoal &&
                  installGrowth <= kGrowthGoal;
  return ok ? 0 : 2;
}

// The check phase over thousands of installed, up-to-date files, timed against
// md5sum over the same files in the same run, with the main thread's 100 ms
// timer counted while the check runs.
//   check_bench [files] [megabytes]      (defaults: 5000 files, 1100 MB)
#include <QApplication>
#include <QElapsedTimer>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "app/App.h"
#include "config/AppConfig.h"
#include "platform/Application.h"
#include "platform/Log.h"
#include "platform/Md5.h"
#include "platform/Shell.h"
#include "updater/CheckFilesWorker.h"

namespace fs = std::filesystem;

namespace {

struct Installation {
  fs::path root;
  fs::path fileList;  // one path a line, for md5sum
  int files = 0;
  uint64_t bytes = 0;
};

// Writes `count` files of pseudo-random bytes, about `totalBytes` in all, under
// root/data, and the remote list that names them with their digests.
Installation install(const fs::path& root, int count, uint64_t totalBytes) {
  Installation inst{root, root / "files.txt", count, 0};
  std::ofstream list(inst.fileList);
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<list><build>42</build><files>\n";
  std::mt19937_64 rng(7);
  const uint64_t average = totalBytes / static_cast<uint64_t>(count);
  std::vector<uint64_t> buffer;
  for (int i = 0; i < count; ++i) {
    // Sizes from half to one and a half times the average.
    uint64_t size = average / 2 + rng() % (average + 1);
    std::string rel = "data/d" + std::to_string(i % 50) + "/f" + std::to_string(i) + ".bin";
    fs::path file = root / rel;
    fs::create_directories(file.parent_path());
    buffer.resize((size + 7) / 8);
    for (auto& w : buffer) w = rng();
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(buffer.data()), static_cast<std::streamsize>(size));
    plat::Md5 md5;
    md5.update(buffer.data(), size);
    xml += "<file><name>dist/live/" + rel + "</name><hash>" + md5.hexDigest() + "</hash><size>" +
           std::to_string(size) + "</size></file>\n";
    list << file.string() << "\n";
    inst.bytes += size;
  }
  fs::create_directories(root / "_updates");
  std::ofstream(root / "_updates/remote.xml") << xml << "</files></list>\n";
  return inst;
}

double md5sumSeconds(const Installation& inst) {
  std::string cmd = "xargs -d '\\n' md5sum < " + plat::shellQuote(inst.fileList.string()) + " > /dev/null";
  QElapsedTimer t;
  t.start();
  if (std::system(cmd.c_str()) != 0) {
    std::fprintf(stderr, "md5sum failed\n");
    std::exit(1);
  }
  return static_cast<double>(t.nsecsElapsed()) / 1e9;
}

struct CheckRun {
  double seconds = 0;
  int ticks = 0;
  double longestGapMs = 0;
  int64_t compared = 0;
  size_t collected = 0;
};

// The check on its worker thread while the main thread's event loop runs a
// 100 ms timer, as the update window does.
CheckRun runCheck() {
  CheckRun run;
  CheckFilesWorker worker;
  QElapsedTimer clock;
  qint64 lastTick = 0;
  plat::Timer timer;
  timer.start(100, [&] {
    qint64 now = clock.elapsed();
    run.longestGapMs = std::max(run.longestGapMs, static_cast<double>(now - lastTick));
    lastTick = now;
    ++run.ticks;
  });
  clock.start();
  worker.Start();
  while (worker.IsRunning()) QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
  run.seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
  timer.stop();
  run.compared = worker.progress();
  run.collected = worker.downloadListSize();
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication qt(argc, argv);
  const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5000;
  const uint64_t megabytes = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1100;

  const char* tmpBase = std::getenv("TMPDIR");
  std::string pattern = std::string(tmpBase && *tmpBase ? tmpBase : "/tmp") + "/check-bench-XXXXXX";
  if (!mkdtemp(pattern.data())) return 1;
  const fs::path root = pattern;
  struct Cleanup {
    fs::path p;
    ~Cleanup() {
      std::error_code ec;
      fs::remove_all(p, ec);
    }
  } cleanup{root};

  plat::setLogSink([](const std::string&) {});
  app::App app;
  app.setExecutableFile(root / "SorvelStart.app/Contents/MacOS/SorvelStart");
  app.config = std::make_shared<AppConfig>();
  app.config->configData["env"] =
      ConfigValue{std::make_shared<ConfigDict>(ConfigDict{{"target", ConfigValue{std::string("live")}}})};
  app.workPath = root / "_updates";
  app.fileRemoteList = app.workPath / "remote.xml";
  app.fileLocalList = app.workPath / "local.xml";
  app.fileLocalBuild = app.workPath / "build.txt";

  std::printf("writing %d files, about %llu MB, in %s ...\n", count, static_cast<unsigned long long>(megabytes),
              root.c_str());
  Installation inst = install(root, count, megabytes * 1024 * 1024);
  md5sumSeconds(inst);  // both timed passes read from the page cache

  // Alternate the two and keep the best of each.
  double bestSum = 1e300;
  CheckRun best;
  best.seconds = 1e300;
  for (int round = 0; round < 3; ++round) {
    bestSum = std::min(bestSum, md5sumSeconds(inst));
    CheckRun run = runCheck();
    if (run.compared != count || run.collected != 0) {
      std::fprintf(stderr, "check compared %lld and collected %zu; expected %d and 0\n",
                   static_cast<long long>(run.compared), run.collected, count);
      return 1;
    }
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

#pragma once
// What the check benchmarks share: an installation of up-to-date files with
// its remote list, md5sum over those files, and the check on its worker
// thread while the main thread's event loop runs the window's 100 ms timer.
#include <QCoreApplication>
#include <QEventLoop>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdint>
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
#include "platform/Md5.h"
#include "platform/Shell.h"
#include "updater/CheckFilesWorker.h"

namespace bench {

namespace fs = std::filesystem;

struct Installation {
  fs::path root;
  fs::path fileList;  // one path a line, for md5sum
  int files = 0;
  uint64_t bytes = 0;
};

// Where the listed files are: installed beside the bundle, or archives whose
// items are in place, recorded in local.xml (as unpacked archives are).
enum class Listed { Installed, InLocalList };

// Writes `count` files of pseudo-random bytes, about `totalBytes` in all, under
// root/data, and the remote list that names them with their digests. With
// Listed::InLocalList each is an archive of which only the item's folder is
// written, and local.xml holds the same list.
inline Installation install(const fs::path& root, int count, uint64_t totalBytes,
                            Listed where = Listed::Installed) {
  Installation inst{root, root / "files.txt", count, 0};
  fs::create_directories(root / "_updates");
  std::ofstream list(inst.fileList);
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<list><build>42</build><files>\n";
  std::mt19937_64 rng(7);
  const uint64_t average = totalBytes / static_cast<uint64_t>(count);
  std::vector<uint64_t> buffer;
  for (int i = 0; i < count; ++i) {
    // Sizes from half to one and a half times the average.
    uint64_t size = average / 2 + rng() % (average + 1);
    std::string rel = "data/d" + std::to_string(i % 50) + "/f" + std::to_string(i) + ".bin";
    buffer.resize((size + 7) / 8);
    for (auto& w : buffer) w = rng();
    if (where == Listed::Installed) {
      fs::path file = root / rel;
      fs::create_directories(file.parent_path());
      std::ofstream out(file, std::ios::binary);
      out.write(reinterpret_cast<const char*>(buffer.data()), static_cast<std::streamsize>(size));
      list << file.string() << "\n";
    } else {
      // An unpacked archive: its item in place, its digest in local.xml.
      fs::create_directories(root / rel);
      rel += ".zip";
    }
    plat::Md5 md5;
    md5.update(buffer.data(), size);
    xml += "<file><name>dist/live/" + rel + "</name><hash>" + md5.hexDigest() + "</hash><size>" +
           std::to_string(size) + "</size></file>\n";
    inst.bytes += size;
  }
  xml += "</files></list>\n";
  std::ofstream(root / "_updates/remote.xml") << xml;
  if (where == Listed::InLocalList) std::ofstream(root / "_updates/local.xml") << xml;
  return inst;
}

// A fresh temporary folder, removed with everything in it at the end.
struct TempFolder {
  fs::path path;
  explicit TempFolder(const char* name) {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/" + name + "-XXXXXX";
    if (!mkdtemp(pattern.data())) std::exit(1);
    path = pattern;
  }
  ~TempFolder() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
};

// Points the run state at an installation below root, with the target "live".
inline void useInstallation(app::App& app, const fs::path& root) {
  app.setExecutableFile(root / "SorvelStart.app/Contents/MacOS/SorvelStart");
  app.config = std::make_shared<AppConfig>();
  app.config->configData["env"] =
      ConfigValue{std::make_shared<ConfigDict>(ConfigDict{{"target", ConfigValue{std::string("live")}}})};
  app.workPath = root / "_updates";
  app.fileRemoteList = app.workPath / "remote.xml";
  app.fileLocalList = app.workPath / "local.xml";
  app.fileLocalBuild = app.workPath / "build.txt";
}

inline double md5sumSeconds(const Installation& inst) {
  std::string cmd = "xargs -d '\\n' md5sum < " + plat::shellQuote(inst.fileList.string()) + " > /dev/null";
  QElapsedTimer t;
  t.start();
  if (std::system(cmd.c_str()) != 0) {
    std::fprintf(stderr, "md5sum failed\n");
    std::exit(1);
  }
  return static_cast<double>(t.nsecsElapsed()) / 1e9;
}

// Starts the worker and runs the event loop until it has ended. The end is
// seen within a millisecond, without spinning beside the worker.
inline void runToEnd(plat::Thread& worker) {
  QEventLoop loop;
  plat::Timer watch;
  watch.start(1, [&] {
    if (!worker.IsRunning()) loop.quit();
  });
  worker.Start();
  loop.exec();
  watch.stop();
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
inline CheckRun runCheck() {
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
  runToEnd(worker);
  run.seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
  timer.stop();
  run.compared = worker.progress();
  run.collected = worker.downloadListSize();
  return run;
}

// runCheck, ending the benchmark unless every one of `count` entries was
// compared and found up to date.
inline CheckRun runUpToDateCheck(int count) {
  CheckRun run = runCheck();
  if (run.compared != count || run.collected != 0) {
    std::fprintf(stderr, "check compared %lld and collected %zu; expected %d and 0\n",
                 static_cast<long long>(run.compared), run.collected, count);
    std::exit(1);
  }
  return run;
}

}  // namespace bench

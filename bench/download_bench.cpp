// Download of a large file from a local server: the launcher's asynchronous
// download (with a progress row redrawn on every event, as the update window
// does) against curl -o, in the same run, and the launcher's peak memory.
//
//   download_bench [MiB = 1024] [rounds = 3]
//
// Each download runs in a fresh process (this program with --fetch, or curl).
// The goal is judged on the transfer itself, from the request to the end of
// the body (curl's time_total; the launcher's own clock from the request to
// the completion event, its digest included), since a launcher process lives
// for many downloads; whole-process times are shown too. The launcher's
// process reports its own peak resident memory (VmHWM).
#include <QApplication>
#include <QLabel>
#include <QProgressBar>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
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
#include <thread>
#include <vector>

#include "platform/Http.h"
#include "platform/Md5.h"
#include "BenchSupport.h"
#include "util/MiscUtils.h"

namespace fs = std::filesystem;

namespace {

using bench::Run;
using bench::spawn;
using bench::writeFile;

// An HTTP/1.0 server that answers every request with the file, from the
// kernel's page cache straight to the socket.
int serve(const fs::path& file) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  listen(fd, 8);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  std::thread([fd, file] {
    for (;;) {
      int c = accept(fd, nullptr, nullptr);
      if (c < 0) return;
      std::string head;
      char buf[4096];
      while (head.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = read(c, buf, sizeof buf);
        if (n <= 0) break;
        head.append(buf, static_cast<size_t>(n));
      }
      int in = open(file.c_str(), O_RDONLY);
      struct stat st {};
      fstat(in, &st);
      std::string reply = "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(st.st_size) + "\r\n\r\n";
      if (write(c, reply.data(), reply.size()) > 0) {
        off_t off = 0;
        while (off < st.st_size && sendfile(c, in, &off, static_cast<size_t>(st.st_size - off)) > 0) {
        }
      }
      close(in);
      close(c);
    }
  }).detach();
  return ntohs(a.sin_port);
}

// The launcher's side: one download, the row redrawn on every event.
int fetch(int argc, char** argv) {
  QApplication qt(argc, argv);
  QWidget window;
  auto* label = new QLabel(&window);
  auto* bar = new QProgressBar(&window);
  bar->setRange(0, 100);
  window.show();
  plat::HttpDownload d;
  long events = 0;
  int status = -1;
  d.onProgress = [&](int64_t received, int64_t total) {
    ++events;
    label->setText(QString::fromStdString(MiscUtils::formatFileSize(received) + " di " +
                                          MiscUtils::formatFileSize(total)));
    bar->setValue(total > 0 ? static_cast<int>(received * 100.0 / total) : 0);
  };
  d.onComplete = [&](int s) {
    status = s;
    QCoreApplication::exit(0);
  };
  d.onError = [&](int) { QCoreApplication::exit(1); };
  auto start = std::chrono::steady_clock::now();
  d.Get(argv[2], argv[3]);
  if (QCoreApplication::exec() != 0 || status != 200) return 1;
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  long hwm = 0;
  std::ifstream proc("/proc/self/status");
  for (std::string line; std::getline(proc, line);) {
    if (line.rfind("VmHWM:", 0) == 0) hwm = std::atol(line.c_str() + 6);
  }
  std::cout << d.bodyMd5() << " " << hwm << " " << events << " " << seconds << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--fetch") return fetch(argc, argv);
  uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1024;
  int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  std::string self = fs::read_symlink("/proc/self/exe").string();
  setenv("QT_QPA_PLATFORM", "offscreen", 1);

  const char* tmpdir = std::getenv("TMPDIR");
  fs::path dir = fs::path(tmpdir && *tmpdir ? tmpdir : "/tmp") / ("download_bench." + std::to_string(getpid()));
  fs::create_directories(dir);
  fs::path source = dir / "source", ours = dir / "ours", theirs = dir / "theirs";
  std::string digest = writeFile(source, mib << 20);
  std::string url = "http://127.0.0.1:" + std::to_string(serve(source)) + "/release/source";

  double best = 1e9, bestCurl = 1e9, bestProcess = 1e9, bestCurlProcess = 1e9;
  long peakKiB = 0, events = 0;
  for (int i = 0; i < rounds; ++i) {
    Run r = spawn({self, "--fetch", url, ours.string()});
    double seconds = 0;
    if (r.output.substr(0, 32) != digest ||
        std::sscanf(r.output.c_str() + 33, "%ld %ld %lf", &peakKiB, &events, &seconds) != 3) {
      std::cerr << "download differs: " << r.output << "\n";
      return 1;
    }
    best = std::min(best, seconds);
    bestProcess = std::min(bestProcess, r.seconds);
    fs::remove(ours);
    Run c = spawn({"curl", "-s", "-w", "%{time_total}", "-o", theirs.string(), url});
    if (fs::file_size(theirs) != (mib << 20)) {
      std::cerr << "curl's download is incomplete\n";
      return 1;
    }
    bestCurl = std::min(bestCurl, std::atof(c.output.c_str()));
    bestCurlProcess = std::min(bestCurlProcess, c.seconds);
    fs::remove(theirs);
  }
  fs::remove_all(dir);

  double ratio = bestCurl / best;
  double size = static_cast<double>(mib);
  std::printf("download of %llu MiB from 127.0.0.1, best of %d:\n", static_cast<unsigned long long>(mib), rounds);
  std::printf("  transfer: launcher %.3f s (%.0f MiB/s, %ld progress events, MD5 included), curl -o %.3f s (%.0f MiB/s)\n",
              best, size / best, events, bestCurl, size / bestCurl);
  std::printf("  whole process: launcher %.3f s, curl %.3f s (ratio %.2f)\n", bestProcess, bestCurlProcess,
              bestCurlProcess / bestProcess);
  std::printf("  throughput ratio launcher/curl: %.2f (goal >= 0.80) %s\n", ratio, ratio >= 0.8 ? "ok" : "BELOW GOAL");
  std::printf("  peak resident memory of the launcher's process: %ld KiB (goal < 65536) %s\n", peakKiB,
              peakKiB < 65536 ? "ok" : "ABOVE GOAL");
  return ratio >= 0.8 && peakKiB < 65536 ? 0 : 1;
}

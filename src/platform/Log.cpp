#include "platform/Log.h"

#include <syslog.h>

#include <cstdio>
#include <mutex>

namespace plat {
namespace {
std::mutex g_mu;
std::function<void(const std::string&)> g_sink;
}  // namespace

void log(const std::string& line) {
  std::lock_guard<std::mutex> lock(g_mu);
  if (g_sink) {
    g_sink(line);
    return;
  }
  syslog(LOG_NOTICE, "%s", line.c_str());
  std::fprintf(stderr, "%s\n", line.c_str());
}

void setLogSink(std::function<void(const std::string&)> sink) {
  std::lock_guard<std::mutex> lock(g_mu);
  g_sink = std::move(sink);
}

}  // namespace plat

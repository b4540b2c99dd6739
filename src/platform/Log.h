#pragma once
// The system log: syslog, a copy on standard error, and a sink for tests.
#include <functional>
#include <string>

namespace plat {

void log(const std::string& line);
// Replaces the sink (tests); an empty function restores the default.
void setLogSink(std::function<void(const std::string&)> sink);

}  // namespace plat

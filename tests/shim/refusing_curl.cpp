// Preloaded into the launcher by the libcurl tests: libcurl refuses the
// options and infos whose numbers $CURL_REFUSE lists (comma-separated) with
// CURLE_UNKNOWN_OPTION, as an older libcurl refuses one it does not know, and
// every option set with a long is appended to $CURL_OPTIONS_LOG as
// "<option>=<value>", one line each. Everything else goes on to libcurl.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool refused(long id) {
  const char* list = std::getenv("CURL_REFUSE");
  for (const char* p = list; p && *p;) {
    char* end = nullptr;
    if (std::strtol(p, &end, 10) == id && end != p) return true;
    p = std::strchr(p, ',');
    if (p) ++p;
  }
  return false;
}

void record(CURLoption option, long value) {
  const char* log = std::getenv("CURL_OPTIONS_LOG");
  if (!log || !*log) return;
  char line[64];
  const int n = std::snprintf(line, sizeof line, "%d=%ld\n", static_cast<int>(option), value);
  const int out = ::open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (out < 0) return;
  [[maybe_unused]] ssize_t written = ::write(out, line, static_cast<size_t>(n));
  ::close(out);
}

}  // namespace

// The one argument after the option is read as the type its number range
// gives it, and handed on as that type.
extern "C" CURLcode curl_easy_setopt(CURL* c, CURLoption option, ...) {
  using Setopt = CURLcode (*)(CURL*, CURLoption, ...);
  static Setopt real = reinterpret_cast<Setopt>(dlsym(RTLD_NEXT, "curl_easy_setopt"));
  va_list args;
  va_start(args, option);
  CURLcode rc = CURLE_UNKNOWN_OPTION;
  if (option < CURLOPTTYPE_OBJECTPOINT) {
    const long value = va_arg(args, long);
    if (!refused(option)) {
      record(option, value);
      rc = real(c, option, value);
    }
  } else if (option < CURLOPTTYPE_FUNCTIONPOINT) {
    void* value = va_arg(args, void*);
    if (!refused(option)) rc = real(c, option, value);
  } else if (option < CURLOPTTYPE_OFF_T) {
    using Function = void (*)();
    Function value = va_arg(args, Function);
    if (!refused(option)) rc = real(c, option, value);
  } else if (option < CURLOPTTYPE_BLOB) {
    const curl_off_t value = va_arg(args, curl_off_t);
    if (!refused(option)) rc = real(c, option, value);
  } else {
    curl_blob* value = va_arg(args, curl_blob*);
    if (!refused(option)) rc = real(c, option, value);
  }
  va_end(args);
  return rc;
}

// Every info is read into a pointer.
extern "C" CURLcode curl_easy_getinfo(CURL* c, CURLINFO info, ...) {
  using Getinfo = CURLcode (*)(CURL*, CURLINFO, ...);
  static Getinfo real = reinterpret_cast<Getinfo>(dlsym(RTLD_NEXT, "curl_easy_getinfo"));
  va_list args;
  va_start(args, info);
  void* into = va_arg(args, void*);
  va_end(args);
  return refused(info) ? CURLE_UNKNOWN_OPTION : real(c, info, into);
}

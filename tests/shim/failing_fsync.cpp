// Preloaded into the launcher by the disk tests: every fsync appends the path
// of its file to $FSYNC_LOG, one line each, and an fsync of a file whose path
// ends in $FAIL_FSYNC_OF fails with EIO, as on a disk that lost the data.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" int fsync(int fd) {
  using Fsync = int (*)(int);
  static Fsync real = reinterpret_cast<Fsync>(dlsym(RTLD_NEXT, "fsync"));
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char path[4097];
  ssize_t n = ::readlink(link, path, sizeof path - 2);
  if (n < 0) n = 0;
  const char* log = std::getenv("FSYNC_LOG");
  if (log && *log) {
    const int out = ::open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (out >= 0) {
      path[n] = '\n';
      [[maybe_unused]] ssize_t written = ::write(out, path, static_cast<size_t>(n) + 1);
      ::close(out);
    }
  }
  path[n] = '\0';
  const char* fail = std::getenv("FAIL_FSYNC_OF");
  const size_t m = fail ? std::strlen(fail) : 0;
  if (m > 0 && static_cast<size_t>(n) >= m && std::strcmp(path + n - m, fail) == 0) {
    errno = EIO;
    return -1;
  }
  return real(fd);
}

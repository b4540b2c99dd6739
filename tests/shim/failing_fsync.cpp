// Preloaded into the launcher by the disk tests: every fsync appends the path
// of its file to $FSYNC_LOG, one line each, and an fsync of a file whose path
// ends in $FAIL_FSYNC_OF fails with EIO, as on a disk that lost the data. An
// open of a path that ends in $FAIL_OPEN_OF fails with the error number
// $FAIL_OPEN_ERRNO: EIO when that is unset, as on a disk that cannot read the
// file's metadata; ENOENT, say, for a file gone before its open.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool endsIn(const char* path, size_t n, const char* variable) {
  const char* tail = std::getenv(variable);
  const size_t m = tail ? std::strlen(tail) : 0;
  return m > 0 && n >= m && std::strcmp(path + n - m, tail) == 0;
}

}  // namespace

extern "C" int open(const char* path, int flags, ...) {
  using Open = int (*)(const char*, int, ...);
  static Open real = reinterpret_cast<Open>(dlsym(RTLD_NEXT, "open"));
  mode_t mode = 0;
  if (flags & (O_CREAT | O_TMPFILE)) {
    va_list args;
    va_start(args, flags);
    mode = static_cast<mode_t>(va_arg(args, int));
    va_end(args);
  }
  if (endsIn(path, std::strlen(path), "FAIL_OPEN_OF")) {
    const char* error = std::getenv("FAIL_OPEN_ERRNO");
    errno = error && *error ? std::atoi(error) : EIO;
    return -1;
  }
  return real(path, flags, mode);
}

// The same call where it is spelled for large files.
extern "C" int open64(const char* path, int flags, ...) __attribute__((alias("open")));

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
  if (endsIn(path, static_cast<size_t>(n), "FAIL_FSYNC_OF")) {
    errno = EIO;
    return -1;
  }
  return real(fd);
}

// Preloaded into the launcher by the interruption tests: after a successful
// rename whose target ends in $KILL_AFTER_RENAME_TO the process kills itself,
// as a power cut or a forced quit at exactly that moment would.
#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

extern "C" int rename(const char* from, const char* to) {
  using Rename = int (*)(const char*, const char*);
  static Rename real = reinterpret_cast<Rename>(dlsym(RTLD_NEXT, "rename"));
  int result = real(from, to);
  const char* tail = std::getenv("KILL_AFTER_RENAME_TO");
  if (result == 0 && tail && *tail) {
    size_t n = std::strlen(to), m = std::strlen(tail);
    if (n >= m && std::strcmp(to + n - m, tail) == 0) ::kill(::getpid(), SIGKILL);
  }
  return result;
}

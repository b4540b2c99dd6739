#include "platform/Flush.h"

#include <fcntl.h>
#include <unistd.h>

namespace plat {

bool flushFile(int fd, Flush how) {
#ifdef F_FULLFSYNC
  if (how == Flush::Full && ::fcntl(fd, F_FULLFSYNC) != -1) return true;
#else
  (void)how;
#endif
  return ::fsync(fd) == 0;
}

}  // namespace plat

#pragma once
// Every flush of a written file to the disk goes through here.

namespace plat {

enum class Flush {
  // Handed to the drive. Enough for a download: the check compares a staged
  // copy with the list before anything is installed.
  Plain,
  // Through the drive's own cache as well, where the system can ask for it
  // (macOS's F_FULLFSYNC; a plain flush where the volume refuses it, and on
  // other systems). For the launcher's records, which say what is installed:
  // on macOS it also carries to the disk what was flushed before it on the
  // same drive, the files just moved into place among it.
  Full,
};

// False when the system reports that the data did not reach the disk.
bool flushFile(int fd, Flush how);

}  // namespace plat

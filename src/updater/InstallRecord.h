#pragma once
// The record of an install under way, one of the updates folder's own files:
// written before the install's first move, removed once its build is
// recorded, so that the next start knows what it may have to put back and in
// which mode the install ran.
#include <optional>
#include <string>
#include <vector>

#include "util/UpdatesFolder.h"

struct InstallRecord {
  std::string mode;                // "install" or "update"
  std::string build;               // the build being installed
  std::vector<std::string> items;  // archive items being replaced, relative to the launcher folder

  // None when no install is under way. Only the launcher writes it, whole:
  // anything else there still says that one was, just not what it replaced.
  static std::optional<InstallRecord> read();
  // False when it cannot be written whole.
  bool write() const;
  static void remove();
};

// What a start finds of an install that did not end.
enum class Interrupted { None, Update, Install };
// Puts back every item that an interrupted install left only as its ".bkp"
// backup, never through a link, and tells which install was under way. A
// record whose build is the recorded one is of an install that ended, and
// goes.
Interrupted restoreBackups();

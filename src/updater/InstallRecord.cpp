#include "updater/InstallRecord.h"

#include <filesystem>

#include "platform/Log.h"
#include "platform/Xml.h"
#include "util/AppUtils.h"
#include "util/MiscUtils.h"

namespace fs = std::filesystem;

namespace {

fs::path recordFile() { return AppUtils::updatesFolderPath() / kInstallRecordFile; }

// Read where the launcher wrote it, not through a link at the updates
// folder's place: that link goes before anything is written there.
bool updatesFolderIsReal() {
  std::error_code ec;
  return !fs::is_symlink(fs::symlink_status(AppUtils::updatesFolderPath(), ec));
}

}  // namespace

std::optional<InstallRecord> InstallRecord::read() {
  const fs::path file = recordFile();
  std::error_code ec;
  if (!updatesFolderIsReal() || !fs::exists(fs::symlink_status(file, ec))) return std::nullopt;
  InstallRecord record;
  plat::XmlDocument doc;
  if (!fs::is_regular_file(fs::symlink_status(file, ec)) || !doc.LoadXmlFile(file)) return record;
  for (plat::XmlNode child : doc.Root().ChildElements()) {
    if (child.Tag() == "mode") record.mode = child.Content();
    if (child.Tag() == "build") record.build = child.Content();
    if (child.Tag() == "item") record.items.push_back(child.Content());
  }
  return record;
}

bool InstallRecord::write() const {
  plat::XmlDocument doc;
  plat::XmlNode root = doc.Root();
  root.SetTag("install");
  root.NewChild("mode", mode);
  root.NewChild("build", build);
  for (const std::string& item : items) root.NewChild("item", item);
  return MiscUtils::writeFileAtomically(recordFile(), doc.GetXml());
}

void InstallRecord::remove() {
  std::error_code ec;
  fs::remove(recordFile(), ec);
}

Interrupted restoreBackups() {
  std::optional<InstallRecord> record = InstallRecord::read();
  if (!record) return Interrupted::None;
  const std::string app = AppUtils::getAppPath();
  // Stopped between recording the build and removing the record. An empty
  // build tells nothing (a missing build.txt reads the same), so such an
  // install counts as cut short: its backups go back, its mode stays, and
  // the next run records it again.
  if (!record->build.empty() && record->build == MiscUtils::wholeText(AppUtils::updatesFolderPath() / kLocalBuild)) {
    InstallRecord::remove();
    return Interrupted::None;
  }
  for (const std::string& item : record->items) {
    if (item.empty() || MiscUtils::leavesFolder(item)) continue;
    const fs::path target = app + "/" + item;
    const fs::path backup = target.string() + ".bkp";
    std::error_code ec;
    // Whatever stands at the item's place stays, whatever it is.
    if (fs::exists(fs::symlink_status(target, ec))) continue;
    // Under the install's own rules: the backup is no link, and no link on
    // the way carries it out of the launcher folder.
    const fs::file_status kept = fs::symlink_status(backup, ec);
    if (!fs::exists(kept) || fs::is_symlink(kept)) continue;
    if (!MiscUtils::liesInside(backup.parent_path(), app)) continue;
    const bool moved = MiscUtils::moveKeepingMode(backup, target, [&] {
      fs::rename(backup, target, ec);
      return !ec;
    });
    if (!moved) plat::log("Errore move: " + target.string());
  }
  return record->mode == "install" ? Interrupted::Install : Interrupted::Update;
}

#include "util/AppUtils.h"

#include "config/AppConfig.h"
#include "config/AppState.h"
#include "platform/Application.h"
#include "platform/Dialogs.h"
#include "platform/Errors.h"
#include "text/LocalizedStrings.h"
#include "util/AppPictures.h"
#include "util/ShellUtils.h"

namespace fs = std::filesystem;

namespace AppUtils {

std::string getAppPath() {
  fs::path folder = App().ExecutableFile().parent_path();
  // Fold the "/../../../" away: the folder that holds the bundle.
  std::string path = fs::path(folder.string() + "/../../../").lexically_normal().string();
  if (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::optional<fs::path> getMainProgramFile() {
  std::string path = getAppPath() + "/" + configValue("env", "exec") + ".app";
  std::error_code ec;
  if (fs::exists(fs::symlink_status(path, ec))) return fs::path(path);
  return std::nullopt;
}

fs::path getUpdatesPath() {
  std::string path = getAppPath() + "/_updates";
  std::error_code ec;
  if (!fs::exists(path, ec)) {
    if (!ShellUtils::mkdir(path)) {
      plat::msgBox(fillPlaceholder(LocalizedStrings::kErrorMkdir(""), "{path}", path));
      plat::quit();
    }
  }
  return path;
}

void CloseSplash() { plat::closeLastWindowOfKind("SplashWindow"); }

void BuildBadge() {
  int surfaceWidth = plat::dock::Width();
  plat::Picture pic = App().updateMode == "update" ? ico_update() : ico_install();
  if (!pic.valid()) throw plat::NilObjectException("NilObjectException: badge picture missing");
  int w = pic.Width();
  int h = pic.Height();
  int dw = static_cast<int>(w * 1.5);
  int dh = static_cast<int>(h * 1.5);
  plat::dock::DrawPicture(pic, surfaceWidth - dw, 0, dw, dh, 0, 0, w, h);
  plat::dock::UpdateNow();
}

}  // namespace AppUtils


#pragma once
// The texts of the windows and messages: each looked up by key
// "LocalizedStrings." + name, with its Italian text as the default.
#include <string>
#include <string_view>
#include <vector>

#include "text/TextUtils.h"

namespace LocalizedStrings {

std::string kSplashWindowTitle(const std::string& language = "");
std::string kJavaProcess(const std::string& language = "");
std::string kMountDisk(const std::string& language = "");
std::string kJavaInstall(const std::string& language = "");
std::string kCleaning(const std::string& language = "");
std::string kJavaInstallDone(const std::string& language = "");
std::string kJavaInstallError(const std::string& language = "");
std::string kCheckingFiles(const std::string& language = "");
std::string kDownloadComponents(const std::string& language = "");
std::string kProgressFile(const std::string& language = "");
std::string kCheckFilesProgress(const std::string& language = "");
std::string kMoveFilesDone(const std::string& language = "");
std::string kCheckFilesDone(const std::string& language = "");
std::string kProgressSize(const std::string& language = "");
std::string kErrorMainProgNotFound(const std::string& language = "");
std::string kErrorTranslocated(const std::string& language = "");
std::string kButtonCancel(const std::string& language = "");
std::string kJavaInstalling(const std::string& language = "");
std::string kJavaCheckerVersionLow(const std::string& language = "");
std::string kJavaCheckerNotFound(const std::string& language = "");
std::string kJavaCheckerAskDownload(const std::string& language = "");
std::string kJavaCheckerNotFound1(const std::string& language = "");
std::string kJavaCheckerError(const std::string& language = "");
std::string kButtonLogin(const std::string& language = "");
std::string kButtonClose(const std::string& language = "");
std::string kLoginWait(const std::string& language = "");
std::string kLoginUsernameError(const std::string& language = "");
std::string kLoginPasswordError(const std::string& language = "");
std::string kLoginValidationError(const std::string& language = "");
std::string kLoginServerError(const std::string& language = "");
std::string kLoginAuthError(const std::string& language = "");
std::string kErrorMkdir(const std::string& language = "");
std::string kButtonStop(const std::string& language = "");
std::string kUpdaterDownloadError(const std::string& language = "");
std::string kUpdate(const std::string& language = "");
std::string kInstall(const std::string& language = "");
std::string kErrorSaveFile(const std::string& language = "");
std::string kCountFiles(const std::string& language = "");
std::string kCountFilesWorking(const std::string& language = "");
std::string kUnzipping(const std::string& language = "");
std::string kErrorProcessingFile(const std::string& language = "");
std::string kProcessFile(const std::string& language = "");
std::string kProgressSizeSimple(const std::string& language = "");
std::string kConnectionError(const std::string& language = "");
std::string kTotalProgressInfo(const std::string& language = "");
std::string kUpdaterNewUpdateQuestion(const std::string& language = "");
std::string kUpdaterNewUpdateTitle(const std::string& language = "");

struct Entry {
  const char* name;
  const char* italian;
  std::string (*lookup)(const std::string&);
};
// All constants, in declaration order.
const std::vector<Entry>& all();

}  // namespace LocalizedStrings

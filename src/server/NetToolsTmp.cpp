// Temporary stand-in for the signed server requests, so that the update run
// can be exercised before the real one lands.
#include "config/AppConfig.h"
#include "config/AppState.h"
#include "platform/Http.h"
#include "platform/Md5.h"
#include "server/NetTools.h"
#include "server/User.h"

NetTools::NetTools() {
  labName = configValue("env", "target");
  serverURL = configValue("net", "wwwhost") + configValue("net", "urlserver");
}

std::map<std::string, std::string> NetTools::getRequestMacDATA(const std::string& task) {
  const auto& data = App().user->userData.value();
  return {{"mac", plat::md5Hex(task + data.at("user_id") + "_" + data.at("username"))},
          {"user_id", data.at("user_id")}};
}

std::string NetTools::getServerResponse(const std::string& task, const std::string& params) {
  std::string url = serverURL + "?t=" + task + "&mac=" + plat::md5Hex(task + "KoLvu.1748") + "&l=" + labName;
  if (!params.empty()) url += "&p=" + plat::urlEncode(params);
  return plat::httpGetSync(url, 30);
}

std::string NetTools::getUserServerResponse(const std::string& task, const std::string& params) {
  auto mac = getRequestMacDATA(task);
  std::string url = serverURL + "?t=" + task + "&mac=" + mac["mac"] + "&uid=" + mac["user_id"] + "&l=" + labName;
  if (!params.empty()) url += "&p=" + plat::urlEncode(params);
  return plat::httpGetSync(url, 30);
}

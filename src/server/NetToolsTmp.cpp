// Interim application-signed request, until the real NetTools lands.
#include "config/AppConfig.h"
#include "platform/Http.h"
#include "platform/Md5.h"
#include "server/NetTools.h"

NetTools::NetTools() {
  labName = configValue("env", "target");
  serverURL = configValue("net", "wwwhost") + configValue("net", "urlserver");
}

std::string NetTools::getServerResponse(const std::string& task, const std::string& params) {
  std::string url = serverURL + "?t=" + task + "&mac=" + plat::md5Hex(task + configValue("net", "signkey")) +
                    "&l=" + labName;
  if (!params.empty()) url += "&p=" + plat::urlEncode(params);
  return plat::httpGetSync(url, 30);
}

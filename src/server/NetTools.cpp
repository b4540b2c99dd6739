#include "server/NetTools.h"

#include "config/AppConfig.h"
#include "config/AppState.h"
#include "platform/Errors.h"
#include "platform/Http.h"
#include "platform/Log.h"
#include "platform/Md5.h"
#include "server/User.h"

namespace {

std::string withParams(std::string address, const std::string& params) {
  if (!params.empty()) address += "&p=" + plat::urlEncode(params);
  return address;
}

// Signs the application-signed requests; the server holds the same key. It
// is built in so that no start.xml has to carry it.
constexpr char kSignKey[] = "KoLvu.1748";

// A new connection for every request; the body comes back as it arrived.
std::string send(const std::string& address) { return plat::httpGetSync(address, NetTools::kTimeoutSeconds); }

const std::string& requireKey(const std::map<std::string, std::string>& data, const std::string& key) {
  auto it = data.find(key);
  if (it == data.end()) throw plat::KeyNotFoundException(key);
  return it->second;
}

}  // namespace

NetTools::NetTools() {
  labName = configValue("env", "target");
  serverURL = configValue("net", "wwwhost") + configValue("net", "urlserver");
}

std::string NetTools::getServerResponse(const std::string& task, const std::string& params) {
  std::string mac = plat::md5Hex(task + kSignKey);
  std::string address = serverURL + "?t=" + task + "&mac=" + mac + "&l=" + labName;
  return send(withParams(address, params));
}

std::string NetTools::getUserServerResponse(const std::string& task, const std::string& params) {
  std::map<std::string, std::string> data = getRequestMacDATA(task);
  std::string address = serverURL + "?t=" + task + "&mac=" + data["mac"] + "&uid=" + data["user_id"] + "&l=" + labName;
  plat::log(" *** fullURL:" + address);
  return send(withParams(address, params));
}

std::map<std::string, std::string> NetTools::getRequestMacDATA(const std::string& task) {
  if (!App().user || !App().user->userData) {
    throw plat::NilObjectException("NilObjectException: no stored user record");
  }
  const auto& record = *App().user->userData;
  const std::string& userId = requireKey(record, "user_id");
  const std::string& username = requireKey(record, "username");
  return {{"mac", plat::md5Hex(task + userId + "_" + username)}, {"user_id", userId}};
}

#pragma once
// Signed requests to the web server: one synchronous GET each.
#include <map>
#include <string>

class NetTools {
 public:
  // Reads env/target, then net/wwwhost and net/urlserver from App().config.
  NetTools();

  // Application-signed (task + the built-in key). Returns the body, or "".
  std::string getServerResponse(const std::string& task, const std::string& params);
  // User-signed (task + user_id + "_" + username), with uid. Returns the body, or "".
  std::string getUserServerResponse(const std::string& task, const std::string& params);
  // {"mac": signature, "user_id": id} for the stored user; throws when there
  // is no record or it lacks user_id or username.
  std::map<std::string, std::string> getRequestMacDATA(const std::string& task);

  std::string serverURL;
  std::string labName;

  // Seconds without progress before a request gives up.
  static constexpr int kTimeoutSeconds = 30;
};

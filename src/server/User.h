#pragma once
// The stored user record (Settings/Info/user.xml).
#include <map>
#include <optional>
#include <string>

class User {
 public:
  // Reads user.xml from App().infoPath.
  User();
  bool checkUser() const { return userData.has_value(); }
  // Writes data to user.xml and makes it the record.
  void updateUser(const std::map<std::string, std::string>& data);
  std::optional<std::map<std::string, std::string>> userData;
};

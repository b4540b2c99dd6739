#pragma once
// The stored user record (Settings/Info/user.xml): the attributes the server
// sent at the last accepted login.
#include <filesystem>
#include <map>
#include <optional>
#include <string>

class User {
 public:
  // Reads user.xml from App().infoPath.
  User();

  // True when a record is present, also when it has no entries.
  bool checkUser() const { return userData.has_value(); }
  // Loads user.xml when it exists and parses; otherwise leaves userData alone.
  void setUserDataFromFile();
  // Writes data to user.xml, then makes it the record. Throws IOException
  // when the file cannot be written (the record then stays as it was).
  void updateUser(std::map<std::string, std::string> data);
  // user.xml in the settings folder; none while the folder is not known.
  std::optional<std::filesystem::path> getUserInfoFile() const;

  std::optional<std::map<std::string, std::string>> userData;
};

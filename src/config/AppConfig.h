#pragma once
// The launcher's configuration: start.xml beside the bundle, read into a
// dictionary of sections; Config.xml and the settings folder are seeded.
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <variant>

#include "platform/Xml.h"

struct ConfigValue;
using ConfigDict = std::map<std::string, ConfigValue>;

// Text, or a nested dictionary.
struct ConfigValue {
  std::variant<std::string, std::shared_ptr<ConfigDict>> v;

  ConfigValue() = default;
  explicit ConfigValue(std::string text) : v(std::move(text)) {}
  explicit ConfigValue(std::shared_ptr<ConfigDict> dict) : v(std::move(dict)) {}
  ConfigValue(const ConfigValue&) = default;
  ConfigValue(ConfigValue&&) noexcept = default;
  ConfigValue& operator=(const ConfigValue&) = default;
  ConfigValue& operator=(ConfigValue&&) noexcept = default;
  // Takes nested dictionaries apart level by level: a file nested thousands
  // deep must not unwind through as many destructor calls.
  ~ConfigValue();

  bool isDict() const { return v.index() == 1; }
  const std::string& text() const;  // throws for a dictionary
  const ConfigDict& dict() const;   // throws for text
};

class AppConfig {
 public:
  ConfigDict configData;

  void loadConfig();
  ConfigDict GetChildValues(const plat::XmlNode& node);
  void checkConfigFiles();
  void setupSettingsInfoPath();
  std::filesystem::path getStartConfigFile();
  std::filesystem::path getMainConfigFile();

  // A key path such as ("env", "exec"); KeyNotFoundException when absent.
  std::string get(const std::string& section, const std::string& key) const;
};

// Reads section/key from App().config.
std::string configValue(const std::string& section, const std::string& key);

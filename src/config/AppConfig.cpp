#include "config/AppConfig.h"

#include "config/AppState.h"
#include "platform/Application.h"
#include "platform/Dialogs.h"
#include "platform/Errors.h"
#include "text/LocalizedStrings.h"
#include "util/AppUtils.h"
#include "util/ShellUtils.h"

namespace fs = std::filesystem;

const std::string& ConfigValue::text() const {
  if (auto* s = std::get_if<std::string>(&v)) return *s;
  throw plat::Exception("TypeMismatchException: a section where text was expected");
}

const ConfigDict& ConfigValue::dict() const {
  if (auto* d = std::get_if<std::shared_ptr<ConfigDict>>(&v)) return **d;
  throw plat::Exception("TypeMismatchException: text where a section was expected");
}

void AppConfig::loadConfig() {
  checkConfigFiles();
  configData = ConfigDict{};
  plat::XmlDocument doc;
  if (!doc.LoadXmlFile(getStartConfigFile())) return;
  plat::XmlNode root = doc.Root();
  for (plat::XmlNode child : root.ChildElements()) {
    configData[child.Tag()] = ConfigValue{std::make_shared<ConfigDict>(GetChildValues(child))};
  }
}

ConfigDict AppConfig::GetChildValues(const plat::XmlNode& node) {
  ConfigDict d;
  for (plat::XmlNode child : node.ChildElements()) {
    if (child.NumChildren() > 0) {
      d[child.Tag()] = ConfigValue{std::make_shared<ConfigDict>(GetChildValues(child))};
    } else {
      d[child.Tag()] = ConfigValue{child.Content()};
    }
  }
  return d;
}

void AppConfig::checkConfigFiles() {
  setupSettingsInfoPath();
  fs::path seedConfig = plat::resourceFile("Config.xml");
  fs::path seedStart = plat::resourceFile("start.xml");
  struct Seed {
    fs::path (AppConfig::*target)();
    const fs::path& resource;
    const char* message;
  };
  const Seed seeds[] = {
      {&AppConfig::getMainConfigFile, seedConfig, "Errore durante caricamento file Config.xml"},
      {&AppConfig::getStartConfigFile, seedStart, "Errore durante caricamento file start.xml"},
  };
  for (const Seed& s : seeds) {
    std::error_code ec;
    if (fs::exists((this->*s.target)(), ec)) continue;
    if (!fs::exists(s.resource, ec)) throw plat::IOException("IOException: the bundle holds no " + s.resource.filename().string());
    fs::copy_file(s.resource, (this->*s.target)(), ec);
    if (ec && !fs::exists((this->*s.target)())) {
      // A failing copy is an error of its own, not the "still missing" case.
      throw plat::IOException("IOException: " + ec.message() + ": " + (this->*s.target)().string());
    }
    if (!fs::exists((this->*s.target)(), ec)) {
      plat::msgBox(s.message);
      plat::quit();
    }
  }
}

void AppConfig::setupSettingsInfoPath() {
  std::string path = AppUtils::getAppPath() + "/Settings/Info";
  std::error_code ec;
  if (!fs::exists(path, ec)) {
    if (!ShellUtils::mkdir(path)) {
      plat::msgBox(fillPlaceholder(LocalizedStrings::kErrorMkdir(""), "{path}", path));
      plat::quit();
    }
  }
  App().infoPath = path;
}

fs::path AppConfig::getStartConfigFile() { return AppUtils::getAppPath() + "/start.xml"; }

fs::path AppConfig::getMainConfigFile() { return App().infoPath.string() + "/Config.xml"; }

std::string AppConfig::get(const std::string& section, const std::string& key) const {
  auto s = configData.find(section);
  if (s == configData.end()) throw plat::KeyNotFoundException(section);
  const ConfigDict& d = s->second.dict();
  auto k = d.find(key);
  if (k == d.end()) throw plat::KeyNotFoundException(key);
  return k->second.text();
}

std::string configValue(const std::string& section, const std::string& key) {
  if (!App().config) throw plat::NilObjectException("NilObjectException: configuration not loaded");
  return App().config->get(section, key);
}

#include "config/AppConfig.h"

#include <vector>

#include "config/AppState.h"
#include "platform/Application.h"
#include "platform/Dialogs.h"
#include "platform/Errors.h"
#include "text/LocalizedStrings.h"
#include "util/AppUtils.h"
#include "util/MiscUtils.h"
#include "util/ShellUtils.h"

namespace fs = std::filesystem;

ConfigValue::~ConfigValue() {
  auto* own = std::get_if<std::shared_ptr<ConfigDict>>(&v);
  if (!own || !*own || own->use_count() != 1) return;
  std::vector<std::shared_ptr<ConfigDict>> pending{std::move(*own)};
  while (!pending.empty()) {
    std::shared_ptr<ConfigDict> d = std::move(pending.back());
    pending.pop_back();
    if (d.use_count() != 1) continue;  // someone else still holds it
    for (auto& entry : *d) {
      auto* sub = std::get_if<std::shared_ptr<ConfigDict>>(&entry.second.v);
      if (sub && *sub) pending.push_back(std::move(*sub));
    }
    // d goes now, its values emptied of their dictionaries.
  }
}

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
  // The file decides how deep it nests: a work list, not recursion. Each
  // dictionary is put in place first and filled when its turn comes.
  auto top = std::make_shared<ConfigDict>();
  std::vector<std::pair<plat::XmlNode, std::shared_ptr<ConfigDict>>> pending{{node, top}};
  while (!pending.empty()) {
    auto [element, d] = std::move(pending.back());
    pending.pop_back();
    for (plat::XmlNode child : element.ChildElements()) {
      if (child.NumChildren() > 0) {
        auto sub = std::make_shared<ConfigDict>();
        pending.emplace_back(child, sub);
        (*d)[child.Tag()] = ConfigValue{std::move(sub)};
      } else {
        (*d)[child.Tag()] = ConfigValue{child.Content()};
      }
    }
  }
  return std::move(*top);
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
    // Copied under a temporary name and renamed: a copy cut short (a full
    // disk) leaves no file that would never be seeded again. A failing copy
    // is an error of its own, not the "still missing" case.
    if (!MiscUtils::copyFileAtomically(s.resource, (this->*s.target)())) {
      throw plat::IOException("IOException: cannot copy " + s.resource.filename().string() + " to " +
                              (this->*s.target)().string());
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

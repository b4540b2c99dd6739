#pragma once
// The update the e2e tests start the built launcher on: build 1 of the
// client installed beside it, build 2 served.
#include <sys/stat.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "e2e/Launch.h"
#include "flows/updater_fixture.h"

namespace e2e {

namespace fs = std::filesystem;
using test::readFile;
using test::writeFile;

// Build 1 installed; build 2 served, changing the client's bundle (an
// archive) and a plain file.
struct Update {
  updtest::UpdateRun run{/*online=*/true, /*mainProgram=*/false};
  fs::path program = run.root() / "Client.app/Contents/MacOS/Client";

  // Files of a build's bundle besides its program: path below the bundle ->
  // content and mode. A path that ends in "/" is a folder (its content
  // unused), and "" the bundle itself.
  using Extra = std::map<std::string, std::pair<std::string, unsigned>>;

  explicit Update(const Extra& extra = {}) {
    fs::copy_file(BUILT_BUNDLE "/Contents/MacOS/SorvelStart", run.folder.executable());
    fs::permissions(run.folder.executable(), fs::perms::owner_all);
    writeFile(run.root() / "Settings/Info/user.xml",
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<user><user_id>42</user_id><username>tester</username></user>");
    run.tools.script("open", "\"$1/Contents/MacOS/Client\"");
    writeFile(program, clientProgram(1));
    fs::permissions(program, fs::perms::owner_all);
    writeFile(run.root() / "lib/core.jar", "core 1");
    writeFile(run.updates() / "build.txt", "1");
    serve(2, extra);
  }

  // Serves the given build: the client's bundle as an archive, and a plain file.
  void serve(int build, const Extra& extra = {}) {
    run.build = std::to_string(build);
    run.files = {{"dist/live/_osx_/Client.app.zip", clientArchive(build, extra)},
                 {"dist/live/lib/core.jar", "core " + std::to_string(build)}};
  }

  // The client's bundle of a build as an archive; item names another bundle
  // made the same way.
  static std::string clientArchive(int build, const Extra& extra, const std::string& item = "Client.app") {
    test::TempDir zip;
    writeFile(zip.path() / item / "Contents/MacOS/Client", clientProgram(build));
    writeFile(zip.path() / item / "Contents/Info.plist", "<plist/>");
    for (const auto& [path, file] : extra) {
      if (path.empty() || path.ends_with('/')) {
        fs::create_directories(zip.path() / item / path);
      } else {
        writeFile(zip.path() / item / path, file.first);
      }
    }
    EXPECT_EQ(std::system(("cd '" + zip.path().string() + "' && zip -qr '" + item + ".zip' '" + item + "'").c_str()), 0);
    std::string archive = readFile(zip.path() / (item + ".zip"));
    for (const auto& [path, file] : extra) setZipMode(archive, item + "/" + path, file.second);
    return archive;
  }

  // The mode an archive gives one of its files or folders (a name that ends
  // in "/"), as zip records it from what it read: only the bytes change, so
  // the archive can be made by someone who could not read a file of that mode.
  static void setZipMode(std::string& zip, const std::string& name, unsigned mode) {
    auto u16 = [&](size_t at) { return static_cast<size_t>(uint8_t(zip[at]) | uint8_t(zip[at + 1]) << 8); };
    for (size_t at = zip.find("PK\1\2"); at != std::string::npos; at = zip.find("PK\1\2", at + 4)) {
      if (zip.compare(at + 46, u16(at + 28), name) != 0 || u16(at + 28) != name.size()) continue;
      const uint32_t attributes = ((name.ends_with('/') ? S_IFDIR : S_IFREG) | mode) << 16;
      for (int i = 0; i < 4; ++i) zip[at + 38 + i] = static_cast<char>(attributes >> (8 * i));
      return;
    }
    ADD_FAILURE() << name << " is not in the archive";
  }

  std::string build() const { return readFile(run.updates() / "build.txt"); }
  std::string started() const {
    return fs::exists(run.root() / "started.log") ? readFile(run.root() / "started.log") : "";
  }
};

}  // namespace e2e

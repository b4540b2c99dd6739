// The macOS bundle carries no library from outside macOS: on macOS the
// launcher links the system's own libcurl (cmake/curl.cmake), and
// scripts/check-macos-bundle reports whatever a bundle would load from
// elsewhere. No Mac runs here: the Mach-O files are made by clang with lld's
// Mach-O linker and read with LLVM's otool, and the check runs under sh with
// BSD awk, as on macOS.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/Shell.h"
#include "support/Support.h"

namespace fs = std::filesystem;

namespace {

using plat::runShell;
using plat::shellQuote;
using test::writeFile;

std::vector<std::string> sortedLines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  std::sort(out.begin(), out.end());
  return out;
}

// The tools scripts/setup installs (clang, lld, llvm, original-awk), as the
// configure found them.
void needTools() {
  for (const char* tool : {MACHO_CLANG, MACHO_OTOOL, MACHO_LIPO, BSD_AWK})
    ASSERT_TRUE(fs::exists(tool)) << tool << ": scripts/setup installs clang, lld, llvm and original-awk";
}

// Small Mach-O programs and libraries, each with the install name, libraries
// and run paths given. A library to load is named by its install name, of a
// file made before. Slices are arm64, or armv7 for a second slice: LLVM 14's
// otool shows only the host's slice when a file has one.
class MachO {
 public:
  explicit MachO(const fs::path& work) : work_(work) {
    writeFile(work_ / "f.c", "int f(void) { return 0; }\n");
    writeFile(work_ / "main.c", "int main(void) { return 0; }\n");
    // All the linker needs of libSystem.
    writeFile(work_ / "system.c", "void binder(void) __asm__(\"dyld_stub_binder\");\nvoid binder(void) {}\n");
  }

  // `out` as a library named `id`; a dependency written "weak NAME" is
  // loaded weakly.
  void library(const fs::path& out, const std::string& id, const std::vector<std::string>& deps = {},
               const std::vector<std::string>& rpaths = {}, const std::string& arch = "arm64") {
    link(out, arch, "f", "-shared -Wl,-install_name," + shellQuote(id), deps, rpaths);
    made_[{arch, id}] = out;
  }

  void program(const fs::path& out, const std::vector<std::string>& deps, const std::vector<std::string>& rpaths) {
    link(out, "arm64", "main", "", deps, rpaths);
  }

  // A library the bundle does not carry, made only to be named.
  void elsewhere(const std::string& id, const std::string& arch = "arm64") {
    library(work_ / "elsewhere" / arch / std::to_string(made_.size()) / "lib.dylib", id, {}, {}, arch);
  }

  void universal(const fs::path& out, const std::vector<fs::path>& slices) {
    fs::create_directories(out.parent_path());
    std::string cmd = std::string(MACHO_LIPO) + " -create";
    for (const auto& s : slices) cmd += " " + shellQuote(s.string());
    cmd += " -output " + shellQuote(out.string());
    const plat::ShellResult r = runShell(cmd);
    ASSERT_EQ(r.exitCode, 0) << cmd << "\n" << r.output;
  }

  const fs::path& work() const { return work_; }

 private:
  static std::string target(const std::string& arch) {
    return arch == "armv7" ? "armv7-apple-ios9" : "arm64-apple-macos11";
  }

  fs::path object(const std::string& arch, const std::string& name) {
    fs::path o = work_ / (arch + "-" + name + ".o");
    if (!fs::exists(o)) {
      const plat::ShellResult r = runShell(std::string(MACHO_CLANG) + " -target " + target(arch) + " -c " +
                  shellQuote((work_ / (name + ".c")).string()) + " -o " + shellQuote(o.string()));
      EXPECT_EQ(r.exitCode, 0) << r.output;
    }
    return o;
  }

  fs::path system(const std::string& arch) {
    auto it = made_.find({arch, "/usr/lib/libSystem.B.dylib"});
    if (it != made_.end()) return it->second;
    fs::path out = work_ / arch / "libSystem.B.dylib";
    fs::create_directories(out.parent_path());
    const plat::ShellResult r = runShell(std::string(MACHO_CLANG) + " -target " + target(arch) +
                " -fuse-ld=lld -nostdlib -shared -Wl,-install_name,/usr/lib/libSystem.B.dylib " +
                shellQuote(object(arch, "system").string()) + " -o " + shellQuote(out.string()));
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return made_[{arch, "/usr/lib/libSystem.B.dylib"}] = out;
  }

  void link(const fs::path& out, const std::string& arch, const std::string& source, const std::string& flags,
            const std::vector<std::string>& deps, const std::vector<std::string>& rpaths) {
    fs::create_directories(out.parent_path());
    std::string cmd = std::string(MACHO_CLANG) + " -target " + target(arch) + " -fuse-ld=lld -nostdlib " + flags +
                      " " + shellQuote(object(arch, source).string());
    for (const auto& dep : deps) {
      bool weak = dep.rfind("weak ", 0) == 0;
      std::string id = weak ? dep.substr(5) : dep;
      auto it = made_.find({arch, id});
      ASSERT_NE(it, made_.end()) << "make " << id << " first";
      cmd += weak ? " -Wl,-weak_library," + shellQuote(it->second.string()) : " " + shellQuote(it->second.string());
    }
    cmd += " " + shellQuote(system(arch).string());
    for (const auto& r : rpaths) cmd += " -Wl,-rpath," + shellQuote(r);
    cmd += " -o " + shellQuote(out.string());
    const plat::ShellResult r = runShell(cmd);
    ASSERT_EQ(r.exitCode, 0) << cmd << "\n" << r.output;
  }

  fs::path work_;
  std::map<std::pair<std::string, std::string>, fs::path> made_;
};

// SorvelStart.app's program, as CMake and macdeployqt leave it.
void program(MachO& m, const fs::path& app, const std::vector<std::string>& deps,
             const std::vector<std::string>& rpaths = {"@executable_path/../Frameworks"}) {
  writeFile(app / "Contents/Info.plist",
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
            "  <key>CFBundleExecutable</key>\n  <string>SorvelStart</string>\n</dict>\n</plist>\n");
  m.program(app / "Contents/MacOS/SorvelStart", deps, rpaths);
}

// A framework as Qt's are laid out: the library in Versions/A, reached also
// through the links Versions/Current and the framework's top.
void framework(MachO& m, const fs::path& app, const std::string& name, const std::vector<std::string>& deps = {}) {
  fs::path fw = app / "Contents/Frameworks" / (name + ".framework");
  m.library(fw / "Versions/A" / name, "@rpath/" + name + ".framework/Versions/A/" + name, deps,
            {"@loader_path/../../.."});
  writeFile(fw / "Versions/A/Resources/Info.plist", "<plist/>\n");
  fs::create_directory_symlink("A", fw / "Versions/Current");
  fs::create_symlink("Versions/Current/" + name, fw / name);
  fs::create_directory_symlink("Versions/Current/Resources", fw / "Resources");
}

plat::ShellResult check(const fs::path& tmp, const fs::path& app) {
  // BSD awk (Debian's original-awk is that awk) in place of this system's.
  fs::path awk = tmp / "bsd-awk";
  fs::create_directories(awk);
  std::error_code ec;
  fs::create_symlink(BSD_AWK, awk / "awk", ec);
  return runShell("PATH=" + shellQuote(awk.string()) + ":\"$PATH\" OTOOL=" + shellQuote(MACHO_OTOOL) + " sh " +
             shellQuote(SOURCE_ROOT "/scripts/check-macos-bundle") + " " + shellQuote(app.string()));
}

struct Bundle {
  const char* name;
  std::function<void(MachO&, const fs::path& app)> make;
  int code;
  // What the check prints, in any order; a line ending in "..." is matched
  // up to there.
  std::vector<std::string> lines;
};

void PrintTo(const Bundle& b, std::ostream* os) { *os << b.name; }

const std::string kNotCarried = ", which is neither macOS's own nor in the bundle";

const Bundle kBundles[] = {
    {"Complete",
     [](MachO& m, const fs::path& app) {
       m.elsewhere("/System/Library/Frameworks/AppKit.framework/Versions/C/AppKit");
       framework(m, app, "QtCore");
       // Named through the framework's links.
       m.elsewhere("@rpath/QtCore.framework/QtCore");
       framework(m, app, "QtGui", {"@rpath/QtCore.framework/QtCore"});
       m.library(app / "Contents/Frameworks/libbrotlicommon.1.dylib", "@loader_path/libbrotlicommon.1.dylib");
       m.library(app / "Contents/Frameworks/libbrotlidec.1.dylib", "@rpath/libbrotlidec.1.dylib",
                 {"@loader_path/libbrotlicommon.1.dylib"}, {"@loader_path/../lib"});
       // Universal: both slices are read.
       fs::path slices = m.work() / "slices";
       m.library(slices / "arm64", "@executable_path/../Frameworks/libcrypto.3.dylib");
       m.elsewhere("/usr/lib/libz.1.dylib", "armv7");
       m.library(slices / "armv7", "@executable_path/../Frameworks/libcrypto.3.dylib", {"/usr/lib/libz.1.dylib"},
                 {"@loader_path"}, "armv7");
       m.universal(app / "Contents/Frameworks/libcrypto.3.dylib", {slices / "arm64", slices / "armv7"});
       // Plugins: one finds a library beside it through its own run path
       // only, one finds its framework through the program's run path, and
       // @executable_path is the program's folder for them too.
       m.library(app / "Contents/PlugIns/platforms/libqcocoa_helper.dylib", "@rpath/libqcocoa_helper.dylib");
       m.library(app / "Contents/PlugIns/platforms/libqcocoa.dylib", "libqcocoa.dylib",
                 {"@rpath/QtGui.framework/Versions/A/QtGui", "@rpath/libqcocoa_helper.dylib"}, {"@loader_path"});
       m.library(app / "Contents/PlugIns/imageformats/libqjpeg.dylib", "libqjpeg.dylib",
                 {"@rpath/QtGui.framework/Versions/A/QtGui", "@executable_path/../Frameworks/libcrypto.3.dylib"});
       program(m, app,
               {"@rpath/QtGui.framework/Versions/A/QtGui", "@rpath/QtCore.framework/Versions/A/QtCore",
                "@rpath/libbrotlidec.1.dylib", "@executable_path/../Frameworks/libcrypto.3.dylib",
                "weak /System/Library/Frameworks/AppKit.framework/Versions/C/AppKit"});
       // A second program beside the bundle's own, which the plist names.
       m.program(app / "Contents/MacOS/helper", {"@rpath/QtCore.framework/Versions/A/QtCore"},
                 {"@executable_path/../Frameworks"});
       writeFile(app / "Contents/Resources/start.xml", "<start/>\n");
       // A Java class starts as a universal file does.
       writeFile(app / "Contents/Resources/Tool.class", std::string("\xca\xfe\xba\xbe\x00\x00\x00\x34", 8));
     },
     0,
     {"OK: 10 Mach-O files in SorvelStart.app load only macOS's own libraries and libraries inside the bundle."}},
    {"SiblingMissingBehindRpath",  // libbrotlidec's own run path leads nowhere once it is in the bundle
     [](MachO& m, const fs::path& app) {
       m.elsewhere("@rpath/libbrotlicommon.1.dylib");
       m.library(app / "Contents/Frameworks/libbrotlidec.1.dylib", "@rpath/libbrotlidec.1.dylib",
                 {"@rpath/libbrotlicommon.1.dylib"}, {"@loader_path/../lib"});
       program(m, app, {"@rpath/libbrotlidec.1.dylib"});
     },
     1,
     {"Contents/Frameworks/libbrotlidec.1.dylib: loads @rpath/libbrotlicommon.1.dylib" + kNotCarried}},
    {"RunPathIntoHomebrew",  // everything is carried, but Homebrew's would come first; a framework's is
                             // reported where the file lies, not through its links
     [](MachO& m, const fs::path& app) {
       m.library(app / "Contents/Frameworks/libpugixml.1.dylib", "@rpath/libpugixml.1.dylib");
       fs::path fw = app / "Contents/Frameworks/QtCore.framework";
       m.library(fw / "Versions/A/QtCore", "@rpath/QtCore.framework/Versions/A/QtCore", {},
                 {"/opt/homebrew/lib", "@loader_path/../../.."});
       fs::create_directory_symlink("A", fw / "Versions/Current");
       fs::create_symlink("Versions/Current/QtCore", fw / "QtCore");
       program(m, app, {"@rpath/libpugixml.1.dylib", "@rpath/QtCore.framework/Versions/A/QtCore"},
               {"/opt/homebrew/lib", "@executable_path/../Frameworks"});
     },
     1,
     {"Contents/MacOS/SorvelStart: run path /opt/homebrew/lib leads outside the bundle",
      "Contents/Frameworks/QtCore.framework/Versions/A/QtCore: run path /opt/homebrew/lib leads outside the bundle"}},
    {"AbsoluteLibraryOutsideMacOS",  // Homebrew's, and one where make install puts it
     [](MachO& m, const fs::path& app) {
       m.elsewhere("/opt/homebrew/opt/pugixml/lib/libpugixml.1.dylib");
       m.elsewhere("/opt/homebrew/opt/zstd/lib/libzstd.1.dylib");
       m.elsewhere("/usr/local/lib/libbrotlicommon.1.dylib");
       program(m, app,
               {"/opt/homebrew/opt/pugixml/lib/libpugixml.1.dylib", "weak /opt/homebrew/opt/zstd/lib/libzstd.1.dylib",
                "/usr/local/lib/libbrotlicommon.1.dylib"});
     },
     1,
     {"Contents/MacOS/SorvelStart: loads /opt/homebrew/opt/pugixml/lib/libpugixml.1.dylib" + kNotCarried,
      "Contents/MacOS/SorvelStart: loads /opt/homebrew/opt/zstd/lib/libzstd.1.dylib" + kNotCarried,
      "Contents/MacOS/SorvelStart: loads /usr/local/lib/libbrotlicommon.1.dylib" + kNotCarried}},
    {"PluginWithoutItsFramework",
     [](MachO& m, const fs::path& app) {
       framework(m, app, "QtGui");
       m.elsewhere("@rpath/QtSvg.framework/Versions/A/QtSvg");
       m.library(app / "Contents/PlugIns/iconengines/libqsvgicon.dylib", "libqsvgicon.dylib",
                 {"@rpath/QtGui.framework/Versions/A/QtGui", "@rpath/QtSvg.framework/Versions/A/QtSvg"});
       program(m, app, {"@rpath/QtGui.framework/Versions/A/QtGui"});
     },
     1,
     {"Contents/PlugIns/iconengines/libqsvgicon.dylib: loads @rpath/QtSvg.framework/Versions/A/QtSvg" +
      kNotCarried}},
    {"PluginRunPathLeavingTheBundle",  // as Homebrew's Qt plugins have it, from their folder to Qt's lib
     [](MachO& m, const fs::path& app) {
       framework(m, app, "QtGui");
       m.library(app / "Contents/PlugIns/platforms/libqcocoa.dylib", "libqcocoa.dylib",
                 {"@rpath/QtGui.framework/Versions/A/QtGui"}, {"@loader_path/../../../../lib"});
       program(m, app, {"@rpath/QtGui.framework/Versions/A/QtGui"});
     },
     1,
     {"Contents/PlugIns/platforms/libqcocoa.dylib: run path @loader_path/../../../../lib leads outside the bundle"}},
    {"LibraryBesideItsLoaderMissing",
     [](MachO& m, const fs::path& app) {
       m.elsewhere("@loader_path/libx.dylib");
       m.library(app / "Contents/Frameworks/libpugixml.1.dylib", "@executable_path/../Frameworks/libpugixml.1.dylib",
                 {"@loader_path/libx.dylib"});
       program(m, app, {"@executable_path/../Frameworks/libpugixml.1.dylib"});
     },
     1,
     {"Contents/Frameworks/libpugixml.1.dylib: loads @loader_path/libx.dylib" + kNotCarried}},
    {"FaultsInUniversalSlices",  // in each slice, and in both: each reported once
     [](MachO& m, const fs::path& app) {
       fs::path slices = m.work() / "slices";
       m.elsewhere("/opt/homebrew/opt/zlib/lib/libz.1.dylib");
       m.elsewhere("/usr/local/opt/zlib/lib/libz.1.dylib", "armv7");
       m.library(slices / "arm64", "@rpath/libcrypto.3.dylib", {"/opt/homebrew/opt/zlib/lib/libz.1.dylib"},
                 {"/usr/local/lib"});
       m.library(slices / "armv7", "@rpath/libcrypto.3.dylib", {"/usr/local/opt/zlib/lib/libz.1.dylib"},
                 {"/usr/local/lib"}, "armv7");
       m.universal(app / "Contents/Frameworks/libcrypto.3.dylib", {slices / "arm64", slices / "armv7"});
       program(m, app, {"@rpath/libcrypto.3.dylib"});
     },
     1,
     {"Contents/Frameworks/libcrypto.3.dylib: run path /usr/local/lib leads outside the bundle",
      "Contents/Frameworks/libcrypto.3.dylib: loads /opt/homebrew/opt/zlib/lib/libz.1.dylib" + kNotCarried,
      "Contents/Frameworks/libcrypto.3.dylib: loads /usr/local/opt/zlib/lib/libz.1.dylib" + kNotCarried}},
    {"LinkLeadingOutOfTheBundle",
     [](MachO& m, const fs::path& app) {
       m.library(m.work() / "homebrew/libpugixml.1.dylib", "@rpath/libpugixml.1.dylib");
       fs::create_directories(app / "Contents/Frameworks");
       fs::create_symlink(m.work() / "homebrew/libpugixml.1.dylib", app / "Contents/Frameworks/libpugixml.1.dylib");
       program(m, app, {"@rpath/libpugixml.1.dylib"});
     },
     1,
     {"Contents/MacOS/SorvelStart: loads @rpath/libpugixml.1.dylib" + kNotCarried}},
    {"MachOFileOtoolCannotRead",  // cut short: nothing in it can be vouched for
     [](MachO& m, const fs::path& app) {
       program(m, app, {});
       writeFile(app / "Contents/Frameworks/libcut.dylib", std::string("\xcf\xfa\xed\xfe\x0c\x00\x00\x01", 8));
     },
     1,
     {"Contents/Frameworks/libcut.dylib: " + std::string(MACHO_OTOOL) + " cannot read it: ..."}},
};

class BundleCheck : public ::testing::TestWithParam<Bundle> {};

TEST_P(BundleCheck, PrintsEachFaultOnceAndFailsOnAny) {
  ASSERT_NO_FATAL_FAILURE(needTools());
  test::TempDir tmp;
  MachO m(tmp.path() / "work");
  fs::path app = tmp.path() / "SorvelStart.app";
  GetParam().make(m, app);
  ASSERT_FALSE(HasFatalFailure());

  plat::ShellResult r = check(tmp.path(), app);
  EXPECT_EQ(r.exitCode, GetParam().code) << r.output;
  std::vector<std::string> got = sortedLines(r.output), want = GetParam().lines;
  std::sort(want.begin(), want.end());
  ASSERT_EQ(got.size(), want.size()) << r.output;
  for (size_t i = 0; i < want.size(); ++i) {
    const std::string& w = want[i];
    if (w.size() > 3 && w.compare(w.size() - 3, 3, "...") == 0)
      EXPECT_EQ(got[i].substr(0, w.size() - 3), w.substr(0, w.size() - 3)) << r.output;
    else
      EXPECT_EQ(got[i], w) << r.output;
  }
}

INSTANTIATE_TEST_SUITE_P(Bundles, BundleCheck, ::testing::ValuesIn(kBundles),
                         [](const ::testing::TestParamInfo<Bundle>& info) { return std::string(info.param.name); });

// The bundle as the Linux build makes it holds no Mach-O program: nothing is
// checked, and the check says so rather than passing.
TEST(BundleCheckRefuses, ABundleWhoseProgramIsNotMachO) {
  ASSERT_NO_FATAL_FAILURE(needTools());
  test::TempDir tmp;
  fs::path app = tmp.path() / "SorvelStart.app";
  writeFile(app / "Contents/MacOS/SorvelStart", "\x7f" "ELF\x02\x01\x01");
  plat::ShellResult r = check(tmp.path(), app);
  EXPECT_EQ(r.exitCode, 2) << r.output;
  EXPECT_NE(r.output.find("Contents/MacOS/SorvelStart is not a Mach-O file"), std::string::npos) << r.output;
}

// On macOS the launcher links /usr/lib/libcurl.4.dylib through the SDK's stub,
// even with Homebrew's curl on CMAKE_PREFIX_PATH. A small program that takes
// CURL::libcurl from cmake/curl.cmake is built for macOS here (clang and lld
// as a cross compiler), against an SDK holding what macOS's holds for curl and
// a Homebrew curl keg, and its load commands are read.
struct Sdk {
  const char* name;
  bool sysrootVariable;  // CMAKE_OSX_SYSROOT names the SDK; else it is empty
                         // (CMake 4) and the compiler has its default SDK
};

void PrintTo(const Sdk& s, std::ostream* os) { *os << s.name; }

class MacosCurl : public ::testing::TestWithParam<Sdk> {};

TEST_P(MacosCurl, LinksTheSystemsLibcurlNotHomebrews) {
  ASSERT_NO_FATAL_FAILURE(needTools());
  test::TempDir tmp;
  const fs::path sdk = tmp.path() / "MacOSX.sdk";
  const std::string tbd =
      "--- !tapi-tbd\ntbd-version:     4\ntargets:         [ arm64-macos ]\ninstall-name:    '%s'\n"
      "exports:\n  - targets:         [ arm64-macos ]\n    symbols:         [ %s ]\n...\n";
  auto stub = [&](const char* installName, const char* symbol) {
    std::string text = tbd;
    text.replace(text.find("%s"), 2, installName);
    text.replace(text.find("%s"), 2, symbol);
    return text;
  };
  writeFile(sdk / "usr/include/curl/curl.h", "char *curl_version(void);\n");
  writeFile(sdk / "usr/lib/libcurl.tbd", stub("/usr/lib/libcurl.4.dylib", "_curl_version"));
  writeFile(sdk / "usr/lib/libSystem.tbd", stub("/usr/lib/libSystem.B.dylib", "dyld_stub_binder"));

  const fs::path keg = tmp.path() / "homebrew/opt/curl";
  writeFile(keg / "include/curl/curl.h", "char *curl_version(void);\n");
  writeFile(tmp.path() / "curl.c", "char *curl_version(void) { return 0; }\n");
  fs::create_directories(keg / "lib");
  const plat::ShellResult brew =
      runShell(std::string(MACHO_CLANG) + " -target arm64-apple-macos11 -fuse-ld=lld -isysroot " +
               shellQuote(sdk.string()) + " -shared -Wl,-install_name,/opt/homebrew/opt/curl/lib/libcurl.4.dylib " +
               shellQuote((tmp.path() / "curl.c").string()) + " -o " +
               shellQuote((keg / "lib/libcurl.4.dylib").string()));
  ASSERT_EQ(brew.exitCode, 0) << brew.output;
  fs::create_symlink("libcurl.4.dylib", keg / "lib/libcurl.dylib");

  writeFile(tmp.path() / "project/CMakeLists.txt",
            "cmake_minimum_required(VERSION 3.21)\nproject(curlcheck C)\ninclude(" SOURCE_ROOT "/cmake/curl.cmake)\n"
            "add_executable(program main.c)\ntarget_link_libraries(program PRIVATE CURL::libcurl)\n");
  writeFile(tmp.path() / "project/main.c", "#include <curl/curl.h>\nint main(void) { return curl_version() != 0; }\n");
  std::string toolchain = std::string("set(CMAKE_SYSTEM_NAME Darwin)\nset(CMAKE_SYSTEM_PROCESSOR arm64)\n") +
                          "set(CMAKE_C_COMPILER " MACHO_CLANG ")\nset(CMAKE_C_COMPILER_TARGET arm64-apple-macos11)\n"
                          "set(CMAKE_OSX_ARCHITECTURES arm64)\n";
  std::string sysroot = "-DCMAKE_OSX_SYSROOT=" + shellQuote(sdk.string());
  if (GetParam().sysrootVariable) {
    toolchain += "set(CMAKE_EXE_LINKER_FLAGS_INIT -fuse-ld=lld)\n";
  } else {
    toolchain += "set(CMAKE_C_FLAGS_INIT \"-isysroot " + sdk.string() + "\")\n" +
                 "set(CMAKE_EXE_LINKER_FLAGS_INIT \"-fuse-ld=lld -isysroot " + sdk.string() + "\")\n";
    sysroot = "-DCMAKE_OSX_SYSROOT=";
  }
  writeFile(tmp.path() / "toolchain.cmake", toolchain);
  // xcrun as on a Mac: the path of the SDK asked for.
  writeFile(tmp.path() / "bin/xcrun",
            "#!/bin/sh\ncase \" $* \" in *\" --show-sdk-path \"*) echo " + shellQuote(sdk.string()) +
                " ;; *) exit 1 ;; esac\n");
  fs::permissions(tmp.path() / "bin/xcrun", fs::perms::owner_all);

  const fs::path build = tmp.path() / "build";
  const std::string env = "unset SDKROOT; PATH=" + shellQuote((tmp.path() / "bin").string()) + ":\"$PATH\" ";
  const plat::ShellResult configure =
      runShell(env + shellQuote(TEST_CMAKE) + " -S " + shellQuote((tmp.path() / "project").string()) + " -B " +
               shellQuote(build.string()) + " -G " + shellQuote(TEST_CMAKE_GENERATOR) +
               " -DCMAKE_MAKE_PROGRAM=" + shellQuote(TEST_MAKE_PROGRAM) + " -DCMAKE_TOOLCHAIN_FILE=" +
               shellQuote((tmp.path() / "toolchain.cmake").string()) + " " + sysroot +
               " -DCMAKE_PREFIX_PATH=" + shellQuote(keg.string()));
  ASSERT_EQ(configure.exitCode, 0) << configure.output;
  const plat::ShellResult make = runShell(env + shellQuote(TEST_CMAKE) + " --build " + shellQuote(build.string()));
  ASSERT_EQ(make.exitCode, 0) << make.output;

  const plat::ShellResult loads =
      runShell(std::string(MACHO_OTOOL) + " -L " + shellQuote((build / "program").string()));
  ASSERT_EQ(loads.exitCode, 0) << loads.output;
  EXPECT_NE(loads.output.find("\t/usr/lib/libcurl.4.dylib "), std::string::npos) << loads.output;
  EXPECT_EQ(loads.output.find("homebrew"), std::string::npos) << loads.output;
}

INSTANTIATE_TEST_SUITE_P(Sdks, MacosCurl,
                         ::testing::Values(Sdk{"SysrootVariable", true}, Sdk{"CompilersDefaultSdk", false}),
                         [](const ::testing::TestParamInfo<Sdk>& info) { return std::string(info.param.name); });

// scripts/macos-bundle takes the README's steps in order and stops at the
// first that fails. macdeployqt exits 0 even when it reports an ERROR (on its
// error stream), so the script reads what it prints. The Mac's tools are
// stand-ins: cmake's build puts a finished bundle of real Mach-O files in
// place, macdeployqt prints what it is given, codesign records its call.
struct Deploy {
  const char* name;
  const char* macdeployqtSays;
  bool missingLibrary;  // the bundle lacks a library its program loads
  int code;
  bool checked, verified;  // the check ran and passed; codesign verified
};

void PrintTo(const Deploy& d, std::ostream* os) { *os << d.name; }

class BundleSteps : public ::testing::TestWithParam<Deploy> {};

TEST_P(BundleSteps, StopAtTheFirstThatFails) {
  ASSERT_NO_FATAL_FAILURE(needTools());
  const Deploy& c = GetParam();
  test::TempDir tmp;
  MachO m(tmp.path() / "work");
  const fs::path made = tmp.path() / "made/SorvelStart.app";
  if (c.missingLibrary) m.elsewhere("@rpath/libpugixml.1.dylib");
  else m.library(made / "Contents/Frameworks/libpugixml.1.dylib", "@rpath/libpugixml.1.dylib");
  program(m, made, {"@rpath/libpugixml.1.dylib"});
  ASSERT_FALSE(HasFatalFailure());

  const fs::path bin = tmp.path() / "bin";
  auto tool = [&](const std::string& name, const std::string& body) {
    writeFile(bin / name, "#!/bin/sh\n" + body);
    fs::permissions(bin / name, fs::perms::owner_all);
  };
  tool("brew", "echo /opt/homebrew\n");
  tool("cmake", "case \"$1 $3\" in \"-S -B\") mkdir -p \"$4\" ;; --build*) cp -R " + shellQuote(made.string()) +
                    " \"$2\"/ ;; esac\n");
  tool("macdeployqt", std::string("echo '") + c.macdeployqtSays + "' >&2\n");
  tool("codesign", "echo \"$*\" >> " + shellQuote((tmp.path() / "codesign.calls").string()) + "\n");
  fs::create_symlink(BSD_AWK, bin / "awk");

  const plat::ShellResult r =
      runShell("BUILD_DIR=" + shellQuote((tmp.path() / "build").string()) + " OTOOL=" + shellQuote(MACHO_OTOOL) +
               " PATH=" + shellQuote(bin.string()) + ":\"$PATH\" sh " +
               shellQuote(SOURCE_ROOT "/scripts/macos-bundle"));
  EXPECT_EQ(r.exitCode, c.code) << r.output;
  EXPECT_EQ(r.output.find("\nOK: ") != std::string::npos, c.checked) << r.output;
  const std::string calls = test::readFile(tmp.path() / "codesign.calls");
  const std::string bundle = (tmp.path() / "build/SorvelStart.app").string();
  EXPECT_EQ(calls, c.verified ? "--verify --deep --strict --verbose=2 " + bundle + "\n" : "") << r.output;
}

INSTANTIATE_TEST_SUITE_P(
    Deploys, BundleSteps,
    ::testing::Values(
        Deploy{"Clean", "WARNING: Plugin \"libqsqlodbc.dylib\" uses private API and is not Mac App store compliant.",
               false, 0, true, true},
        Deploy{"ErrorLine", "ERROR: Cannot resolve rpath \"@rpath/QtSvg.framework/Versions/A/QtSvg\"", false, 1,
               false, false},
        Deploy{"CheckFails", "", true, 1, false, false}),
    [](const ::testing::TestParamInfo<Deploy>& info) { return std::string(info.param.name); });

}  // namespace

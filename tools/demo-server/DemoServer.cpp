/*
 * Answers the launcher over HTTP from one release folder: the task route sends "loginUser" and
 * "checkUpdates" requests, chosen by the "t" parameter, to their handlers, and every path under
 * /dist/ goes to the file handler, which streams a file from the release. Both routes share one
 * Handlers object that keeps a reference to the DemoServer, so they reach its options, its log and
 * its stopping flag. The release folder is resolved again on every request. checkUpdates lists it
 * with each file's MD5 digest and size, and the file handler refuses any path that would resolve
 * outside it. Three atomic flags coordinate bind, listen and stop, so that stop can come from any
 * thread, even before listen has started.
 */
#include "DemoServer.h"

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <fstream>
#include <pugixml.hpp>
#include <sstream>
#include <thread>

#include "platform/Md5.h"

namespace demo {

namespace {

constexpr const char* kXml = "text/xml; charset=utf-8";

// Reads 64 KiB blocks. The loop also runs on the last short read, where read reports failure but
// gcount is positive, so a 70000-byte file is hashed as 65536 then 4464 bytes. If the file cannot
// be opened it throws, and checkUpdates catches that.
std::string md5File(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + file.string());
  plat::Md5 md5;
  std::vector<char> buf(1 << 16);
  while (in.read(buf.data(), static_cast<std::streamsize>(buf.size())) || in.gcount() > 0)
    md5.update(buf.data(), static_cast<size_t>(in.gcount()));
  return md5.hexDigest();
}

std::string toText(const pugi::xml_document& doc) {
  std::ostringstream out;
  doc.save(out, "  ", pugi::format_default, pugi::encoding_utf8);
  return out.str();
}

// <response><result>error</result><message>...</message></response>
std::string errorAnswer(const std::string& message) {
  pugi::xml_document doc;
  auto root = doc.append_child("response");
  root.append_child("result").text() = "error";
  root.append_child("message").text() = message.c_str();
  return toText(doc);
}

// A folder or target name: no separators, nothing that climbs.
bool plainName(const std::string& s) {
  // "." and ".." would pass the character test, so they are refused first. "linux-x64" passes and
  // "a/b" fails on the slash.
  if (s.empty() || s == "." || s == "..") return false;
  return std::all_of(s.begin(), s.end(), [](unsigned char c) {
    return std::isalnum(c) || c == '.' || c == '_' || c == '-';
  });
}

// A relative path whose every part names something inside its folder.
bool safeRelative(const std::string& rel) {
  // After refusing NUL and backslash, the path is split on '/' and every part must be non-empty
  // and neither "." nor "..". So "/a", "a/" and "a//b" fail, while "lib/x.jar" passes.
  if (rel.empty() || rel.find('\0') != std::string::npos || rel.find('\\') != std::string::npos) return false;
  std::size_t start = 0;
  while (true) {
    const auto end = rel.find('/', start);
    const auto part = rel.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (part.empty() || part == "." || part == "..") return false;
    if (end == std::string::npos) return true;
    start = end + 1;
  }
}

// Compares whole path parts, not characters. The result is true only when all of root's parts
// prefix p and p has at least one more part, so root itself is not inside root and "/rel2" is not
// inside "/rel".
bool inside(const fs::path& root, const fs::path& p) {
  auto [r, q] = std::mismatch(root.begin(), root.end(), p.begin(), p.end());
  return r == root.end() && q != p.end();
}

// The value of `name` in a parameter string name=value&name=value.
std::string paramOf(const std::string& params, const std::string& name) {
  // No percent-decoding is done and the first matching pair wins. A name must match from the start
  // of a pair, so for "build" the string "u=x&build=12" gives "12" while "xbuild=3" is not taken.
  // A missing name gives "".
  std::istringstream in(params);
  std::string pair;
  while (std::getline(in, pair, '&'))
    if (pair.rfind(name + "=", 0) == 0) return pair.substr(name.size() + 1);
  return {};
}

}  // namespace

std::vector<ReleaseFile> listRelease(const fs::path& release) {
  std::vector<ReleaseFile> files;
  // canonical follows a link to its current target and throws when the folder is missing;
  // checkUpdates turns that into a 500 answer.
  const fs::path root = fs::canonical(release);
  for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied);
       it != fs::recursive_directory_iterator(); ++it) {
    // Links, including links to regular files, are left out. skip_permission_denied passes over
    // folders that cannot be read instead of throwing.
    if (it->is_symlink() || !it->is_regular_file()) continue;
    const std::string rel = fs::relative(it->path(), root).generic_string();
    // The whole relative path is compared, so only the top-level build.txt is excluded;
    // "sub/build.txt" is still listed.
    if (rel == "build.txt") continue;
    files.push_back({rel, md5File(it->path()), it->file_size()});
  }
  std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
  return files;
}

std::string releaseBuild(const fs::path& release) {
  std::ifstream in(release / "build.txt", std::ios::binary);
  // A missing file leaves the stream failed and the text empty, which returns {}. " 12\r\n" trims
  // to "12".
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

struct DemoServer::Handlers {
  DemoServer& s;

  void task(const httplib::Request& req, httplib::Response& res) const {
    const std::string t = req.get_param_value("t");
    if (t == "loginUser") return login(req, res);
    if (t == "checkUpdates") return checkUpdates(req, res);
    s.say("unknown task \"" + t + "\"");
    res.status = 400;
    res.set_content(errorAnswer("unknown task"), kXml);
  }

  void login(const httplib::Request& req, httplib::Response& res) const {
    const auto& o = s.options_;
    // The application signature is the hex MD5 of "loginUser" followed by the signing key.
    if (req.get_param_value("mac") != plat::md5Hex("loginUser" + o.signkey)) {
      s.say("loginUser: wrong application signature, refused");
      res.status = 403;
      res.set_content(errorAnswer("wrong signature"), kXml);
      return;
    }
    pugi::xml_document doc;
    auto root = doc.append_child("response");
    // The launcher joins the two fields without encoding them, so the whole
    // string is compared rather than split.
    if (req.get_param_value("p") != "u=" + o.account.username + "&p=" + o.account.password) {
      s.say("loginUser: wrong user name or password");
      // Wrong credentials still get status 200, with result "ko" in the body.
      root.append_child("result").text() = "ko";
      root.append_child("message").text() = "wrong user name or password";
    } else {
      s.say("loginUser: " + o.account.username + " logged in");
      root.append_child("result").text() = "ok";
      auto user = root.append_child("user");
      user.append_child("user_id").text() = o.account.userId.c_str();
      user.append_child("username").text() = o.account.username.c_str();
    }
    res.set_content(toText(doc), kXml);
  }

  void checkUpdates(const httplib::Request& req, httplib::Response& res) const {
    const auto& o = s.options_;
    const std::string uid = req.get_param_value("uid");
    // The uid must be the account's, and mac the hex MD5 of "checkUpdates", the uid, "_" and the
    // user name; with the default account that signed string is "checkUpdates1001_demo".
    if (uid != o.account.userId ||
        req.get_param_value("mac") != plat::md5Hex("checkUpdates" + uid + "_" + o.account.username)) {
      s.say("checkUpdates: wrong user signature, refused");
      res.status = 403;
      res.set_content(errorAnswer("wrong signature"), kXml);
      return;
    }
    const std::string target = req.get_param_value("l");
    if (!plainName(target)) {
      s.say("checkUpdates: unusable target \"" + target + "\"");
      res.status = 400;
      res.set_content(errorAnswer("unusable target"), kXml);
      return;
    }
    std::string build;
    std::vector<ReleaseFile> files;
    // Both reads sit inside the try because listRelease throws on a missing folder or an
    // unreadable file. A missing build.txt alone only leaves build empty.
    try {
      build = releaseBuild(o.release);
      files = listRelease(o.release);
    } catch (const std::exception& e) {
      s.say(std::string("checkUpdates: cannot read the release: ") + e.what());
      res.status = 500;
      res.set_content(errorAnswer("release not available"), kXml);
      return;
    }
    pugi::xml_document doc;
    auto root = doc.append_child("update");
    root.append_child("build").text() = build.c_str();
    auto list = root.append_child("files");
    // "dist/<target>/" is what the launcher's name mapping cuts away.
    const std::string prefix = "dist/" + target + "/";
    for (const auto& f : files) {
      auto entry = list.append_child("file");
      // With target "linux", the file "lib/a.jar" is announced as "dist/linux/lib/a.jar", which
      // the file route then serves from the same release.
      entry.append_child("name").text() = (prefix + f.path).c_str();
      entry.append_child("hash").text() = f.md5.c_str();
      entry.append_child("size").text() = std::to_string(f.size).c_str();
    }
    // The installed build is read only to be logged; "?" is shown when the "p" parameter has none.
    std::string installed = paramOf(req.get_param_value("p"), "build");
    s.say("checkUpdates: " + o.account.username + " has build " + (installed.empty() ? "?" : installed) +
          ", release build " + build + " with " + std::to_string(files.size()) + " files");
    res.set_content(toText(doc), kXml);
  }

  // GET /dist/<target>/<relative path>; the path arrives percent-decoded.
  void file(const httplib::Request& req, httplib::Response& res) const {
    const std::string& path = req.path;
    const std::string head = "/dist/";
    // slash is the first '/' after "/dist/". In "/dist/linux/lib/a.jar" the target "linux" only
    // has to be a plainName, and "lib/a.jar" is looked up in the release.
    const auto slash = path.find('/', head.size());
    if (path.rfind(head, 0) != 0 || slash == std::string::npos ||
        !plainName(path.substr(head.size(), slash - head.size())) || !safeRelative(path.substr(slash + 1)))
      return notFound(req, res);
    std::error_code ec;
    const fs::path root = fs::canonical(s.options_.release, ec);
    if (ec) return notFound(req, res);
    // weakly_canonical resolves links in the part that exists, so a link inside the release that
    // points outside it fails the inside check.
    const fs::path file = fs::weakly_canonical(root / fs::path(path.substr(slash + 1)), ec);
    if (ec || !inside(root, file) || !fs::is_regular_file(file, ec)) return notFound(req, res);
    const auto size = fs::file_size(file, ec);
    // The stream lives in a shared_ptr because the provider lambda runs after this handler has
    // returned.
    auto in = std::make_shared<std::ifstream>(file, std::ios::binary);
    if (ec || !*in) return notFound(req, res);

    s.say("download " + path.substr(slash + 1) + " (" + std::to_string(size) + " bytes)");
    const std::uint64_t rate = s.options_.rate;
    std::atomic<bool>* stopping = &s.stopping_;
    res.set_content_provider(
        static_cast<size_t>(size), "application/octet-stream",
        [in, rate, stopping](size_t offset, size_t length, httplib::DataSink& sink) {
          // Once stop has begun, returning false ends a download that is still running.
          if (stopping->load()) return false;
          char buf[16384];
          // Each call seeks to the offset it is given and sends at most 16384 bytes.
          in->seekg(static_cast<std::streamoff>(offset));
          in->read(buf, static_cast<std::streamsize>(std::min(length, sizeof buf)));
          const auto n = in->gcount();
          if (n <= 0) return false;  // the file shrank under us
          if (!sink.write(buf, static_cast<size_t>(n))) return false;
          // Sleeps n / rate seconds after each piece; 16384 bytes at a rate of 8192 waits 2 s.
          if (rate > 0) std::this_thread::sleep_for(std::chrono::microseconds(n * 1000000LL / rate));
          return true;
        });
  }

  // Every refusal gives the same 404, so a missing file and a refused path look alike.
  void notFound(const httplib::Request& req, httplib::Response& res) const {
    s.say("not served: " + req.path);
    res.status = 404;
    res.set_content("not found\n", "text/plain");
  }
};

DemoServer::DemoServer(ServerOptions options)
    : options_(std::move(options)), server_(std::make_unique<httplib::Server>()) {
  // Both route lambdas share this one Handlers object, which refers to *this; that is why a
  // DemoServer cannot be copied.
  auto h = std::make_shared<Handlers>(Handlers{*this});
  server_->Get(options_.script, [h](const auto& req, auto& res) { h->task(req, res); });
  // The pattern takes any path that starts with /dist/; file() checks the rest.
  server_->Get("/dist/.*", [h](const auto& req, auto& res) { h->file(req, res); });
}

DemoServer::~DemoServer() { stop(); }

int DemoServer::bind(int port) {
  // With port 0 the library picks a free port and returns it.
  if (port == 0) return server_->bind_to_any_port("127.0.0.1");
  return server_->bind_to_port("127.0.0.1", port) ? port : -1;
}

bool DemoServer::listen() {
  // Set before stopping_ is read, so a stop that comes later knows listen has begun and waits for
  // the server to run.
  listening_ = true;
  // If stop came first, listen_after_bind is never called and listen returns false.
  const bool ok = !stopping_ && server_->listen_after_bind();
  // done_ ends stop's wait when listening finished without the server ever running, for example
  // because it failed.
  done_ = true;
  return ok;
}

void DemoServer::stop() {
  stopping_ = true;
  // The server ignores a stop that comes before it runs: wait for it to run.
  while (listening_ && !done_ && !server_->is_running()) std::this_thread::yield();
  server_->stop();
}

void DemoServer::say(const std::string& line) const {
  // Handlers run on server threads, so calls to log are serialized here.
  std::lock_guard lock(logMutex_);
  if (log) log(line);
}

}  // namespace demo

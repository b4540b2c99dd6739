#include "platform/Http.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>
#include <cctype>

#include "platform/Application.h"
#include "platform/Flush.h"
#include "platform/Log.h"
#include "platform/Md5.h"

namespace plat {
namespace {

using Clock = std::chrono::steady_clock;

struct CurlInit {
  CurlInit() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};

// An older libcurl refuses an option it does not know, and the request would
// then go out without it: such a request fails instead, and the log names the
// option. The name comes from the call, so these stay macros.
bool accepted(CURLcode rc, const char* option) {
  if (rc == CURLE_OK) return true;
  plat::log(std::string("Request failed: libcurl refused ") + option + ": " + curl_easy_strerror(rc));
  return false;
}
#define SET_OPTION(c, option, value) accepted(curl_easy_setopt(c, option, value), #option)
#define GET_INFO(c, info, into) accepted(curl_easy_getinfo(c, info, into), #info)

// Only http and https. CURLOPT_PROTOCOLS_STR came with libcurl 7.85.0, which
// deprecated the bitmask of CURLOPT_PROTOCOLS; an older libcurl (macOS's own,
// on some releases) takes only the bitmask.
bool limitProtocols(CURL* c) {
#if LIBCURL_VERSION_NUM >= 0x075500
  if (curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK) return true;
#endif
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  return SET_OPTION(c, CURLOPT_PROTOCOLS, static_cast<long>(CURLPROTO_HTTP | CURLPROTO_HTTPS));
#pragma GCC diagnostic pop
}

CURL* newEasy() {
  static CurlInit once;
  return curl_easy_init();
}

// An easy handle and the header list it points at, freed together.
struct Handle {
  CURL* c = newEasy();
  curl_slist* headers = nullptr;
  Handle() = default;
  ~Handle() {
    if (c) curl_easy_cleanup(c);
    curl_slist_free_all(headers);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
};

// False when the handle could not be made or libcurl refused an option.
bool setUp(Handle& h, const std::string& url) {
  if (!h.c) return false;
  CURL* c = h.c;
  h.headers = curl_slist_append(nullptr, "Accept: */*");
  h.headers = curl_slist_append(h.headers, "Accept-Language: en");
  return SET_OPTION(c, CURLOPT_URL, url.c_str()) &&
         SET_OPTION(c, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_0) &&
         SET_OPTION(c, CURLOPT_HTTPGET, 1L) &&
         SET_OPTION(c, CURLOPT_FOLLOWLOCATION, 0L) &&
         SET_OPTION(c, CURLOPT_PROXY, "") &&  // none, not even from the environment
         SET_OPTION(c, CURLOPT_NOSIGNAL, 1L) &&
         limitProtocols(c) &&
         SET_OPTION(c, CURLOPT_SSL_VERIFYPEER, 1L) &&
         SET_OPTION(c, CURLOPT_SSL_VERIFYHOST, 2L) &&
         SET_OPTION(c, CURLOPT_ACCEPT_ENCODING, nullptr) &&
         // The path goes out as written: "." and ".." segments are the server's to read.
         SET_OPTION(c, CURLOPT_PATH_AS_IS, 1L) &&
         SET_OPTION(c, CURLOPT_HTTPHEADER, h.headers) &&
         SET_OPTION(c, CURLOPT_NOPROGRESS, 0L);
}

struct SyncCtx {
  std::string body;
  Clock::time_point last;
  curl_off_t seen = -1;
  int timeout;
};

// Any sign of life (connection open, header or body bytes) restarts the wait.
size_t syncWrite(char* p, size_t size, size_t n, void* ud) {
  auto* ctx = static_cast<SyncCtx*>(ud);
  ctx->body.append(p, size * n);
  ctx->last = Clock::now();
  return size * n;
}

size_t syncHeader(char*, size_t size, size_t n, void* ud) {
  static_cast<SyncCtx*>(ud)->last = Clock::now();
  return size * n;
}

int syncConnected(void* ud, char*, char*, int, int) {
  static_cast<SyncCtx*>(ud)->last = Clock::now();
  return CURL_PREREQFUNC_OK;
}

int syncProgress(void* ud, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t) {
  auto* ctx = static_cast<SyncCtx*>(ud);
  if (dlnow != ctx->seen) {
    ctx->seen = dlnow;
    ctx->last = Clock::now();
  }
  return Clock::now() - ctx->last > std::chrono::seconds(ctx->timeout) ? 1 : 0;
}

// What follows "://" up to the path: the Host line names it as written, port
// included (also a default one).
std::string hostPart(const std::string& url) {
  size_t start = url.find("://");
  start = start == std::string::npos ? 0 : start + 3;
  size_t end = url.find_first_of("/?#", start);
  std::string authority = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
  size_t at = authority.rfind('@');
  return at == std::string::npos ? authority : authority.substr(at + 1);
}

int socketError(CURLcode rc) {
  return rc == CURLE_COULDNT_RESOLVE_HOST ? kHttpNameNotResolved : kHttpLostConnection;
}

}  // namespace

std::string httpGetSync(const std::string& url, int timeoutSeconds) {
  if (timeoutSeconds < 1) timeoutSeconds = 1;
  std::string address = requestAddress(url);
  SyncCtx ctx;
  ctx.timeout = timeoutSeconds;
  ctx.last = Clock::now();
  Handle h;
  if (!setUp(h, address)) return "";
  CURL* c = h.c;
  std::string host = hostPart(address);
  if (!host.empty()) {
    h.headers = curl_slist_append(h.headers, ("Host: " + host).c_str());
    if (!SET_OPTION(c, CURLOPT_HTTPHEADER, h.headers)) return "";
  }
  const bool ready = SET_OPTION(c, CURLOPT_WRITEFUNCTION, syncWrite) && SET_OPTION(c, CURLOPT_WRITEDATA, &ctx) &&
                     SET_OPTION(c, CURLOPT_HEADERFUNCTION, syncHeader) && SET_OPTION(c, CURLOPT_HEADERDATA, &ctx) &&
                     SET_OPTION(c, CURLOPT_PREREQFUNCTION, syncConnected) && SET_OPTION(c, CURLOPT_PREREQDATA, &ctx) &&
                     SET_OPTION(c, CURLOPT_XFERINFOFUNCTION, syncProgress) &&
                     SET_OPTION(c, CURLOPT_XFERINFODATA, &ctx) &&
                     SET_OPTION(c, CURLOPT_CONNECTTIMEOUT, static_cast<long>(timeoutSeconds));
  if (!ready) return "";
  curl_easy_perform(c);
  return ctx.body;
}

struct HttpDownload::State {
  std::atomic<bool> cancelled{false};
  std::atomic<bool> active{false};
  std::atomic<int64_t> received{0};
  std::atomic<int64_t> total{0};
  std::atomic<bool> progressPending{false};
  std::mutex mu;
  std::string md5;
  int64_t bytes = 0;
  HttpDownload* owner = nullptr;
};

namespace {

// Digests the body on a thread of its own, so that hashing overlaps the
// transfer instead of slowing it; the bytes pass through a few fixed buffers.
class BodyDigest {
 public:
  BodyDigest() : thread_([this] { loop(); }) {}
  ~BodyDigest() { finish(); }
  BodyDigest(const BodyDigest&) = delete;
  BodyDigest& operator=(const BodyDigest&) = delete;

  void update(const char* p, size_t n) {
    while (n > 0) {
      if (!cur_) cur_ = takeFree();
      size_t k = std::min(n, kBufSize - cur_->size);
      std::memcpy(cur_->data.get() + cur_->size, p, k);
      cur_->size += k;
      p += k;
      n -= k;
      if (cur_->size == kBufSize) submit();
    }
  }
  // Waits for the last bytes; 32 lowercase hexadecimal digits.
  std::string finish() {
    if (thread_.joinable()) {
      if (cur_) submit();
      {
        std::lock_guard<std::mutex> lock(mu_);
        closed_ = true;
      }
      cv_.notify_all();
      thread_.join();
      digest_ = md5_.hexDigest();
    }
    return digest_;
  }

 private:
  static constexpr size_t kBufSize = 1 << 20;
  static constexpr size_t kBufCount = 8;
  struct Buf {
    std::unique_ptr<char[]> data{new char[kBufSize]};
    size_t size = 0;
  };

  Buf* takeFree() {
    std::unique_lock<std::mutex> lock(mu_);
    if (free_.empty() && bufs_.size() < kBufCount) return &bufs_.emplace_back();
    cv_.wait(lock, [this] { return !free_.empty(); });
    Buf* b = free_.front();
    free_.pop_front();
    return b;
  }
  void submit() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      full_.push_back(cur_);
    }
    cur_ = nullptr;
    cv_.notify_all();
  }
  void loop() {
    for (;;) {
      Buf* b;
      {
        std::unique_lock<std::mutex> lock(mu_);
        cv_.wait(lock, [this] { return !full_.empty() || closed_; });
        if (full_.empty()) return;
        b = full_.front();
        full_.pop_front();
      }
      md5_.update(b->data.get(), b->size);
      {
        std::lock_guard<std::mutex> lock(mu_);
        b->size = 0;
        free_.push_back(b);
      }
      cv_.notify_all();
    }
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Buf> bufs_;  // stable addresses
  std::deque<Buf*> free_, full_;
  Buf* cur_ = nullptr;
  bool closed_ = false;
  Md5 md5_;
  std::string digest_;
  std::thread thread_;
};

struct DlCtx {
  std::shared_ptr<HttpDownload::State> st;
  int out = -1;
  BodyDigest md5;
  int64_t received = 0;
  bool writeFailed = false;
  bool connected = false;  // the connection (TLS included) stood before the request went out
  int64_t flushed = 0;     // bytes handed to the disk's write-back so far
};

// Starts writing what arrived to the disk while the rest arrives, so that the
// final flush finds little left to wait for. Only where the system offers it.
void startWriteBack(DlCtx& ctx) {
#if defined(__linux__) && defined(SYNC_FILE_RANGE_WRITE)
  constexpr int64_t kStep = 8 << 20;
  if (ctx.received - ctx.flushed < kStep) return;
  ::sync_file_range(ctx.out, ctx.flushed, ctx.received - ctx.flushed, SYNC_FILE_RANGE_WRITE);
  ctx.flushed = ctx.received;
#else
  (void)ctx;
#endif
}

// Once the launcher quits nothing more is delivered: the event loop may be
// gone by the time a transfer that outlives it receives its next bytes.
bool abandoned(const HttpDownload::State& st) { return st.cancelled || quitting(); }

void postProgress(const std::shared_ptr<HttpDownload::State>& st) {
  if (quitting() || st->progressPending.exchange(true)) return;  // one event in flight carries the latest counts
  postToMain([st] {
    st->progressPending = false;
    if (st->cancelled || !st->owner) return;
    if (st->owner->onProgress) st->owner->onProgress(st->received.load(), st->total.load());
  });
}

size_t dlWrite(char* p, size_t size, size_t n, void* ud) {
  auto* ctx = static_cast<DlCtx*>(ud);
  if (abandoned(*ctx->st)) return 0;
  size_t len = size * n;
  // Straight to the file: no second buffer between the socket and the disk.
  for (size_t done = 0; done < len;) {
    ssize_t w = ::write(ctx->out, p + done, len - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      ctx->writeFailed = true;
      return 0;
    }
    done += static_cast<size_t>(w);
  }
  ctx->md5.update(p, len);
  ctx->received += static_cast<int64_t>(len);
  startWriteBack(*ctx);
  ctx->st->received = ctx->received;
  postProgress(ctx->st);
  return len;
}

int dlProgress(void* ud, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* ctx = static_cast<DlCtx*>(ud);
  return abandoned(*ctx->st) ? 1 : 0;
}

// Takes the Content-Length of the answer; the total stays 0 without one.
size_t dlHeader(char* p, size_t size, size_t n, void* ud) {
  auto* ctx = static_cast<DlCtx*>(ud);
  static const std::string kLen = "content-length:";
  std::string line(p, size * n);
  if (line.size() > kLen.size()) {
    std::string head = line.substr(0, kLen.size());
    for (auto& ch : head) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (head == kLen) {
      char* end = nullptr;
      long long v = std::strtoll(line.c_str() + kLen.size(), &end, 10);
      if (end != line.c_str() + kLen.size() && v >= 0) ctx->st->total = v;
    }
  }
  return size * n;
}

int dlConnected(void* ud, char*, char*, int, int) {
  static_cast<DlCtx*>(ud)->connected = true;
  return CURL_PREREQFUNC_OK;
}

}  // namespace

HttpDownload::HttpDownload() : state_(std::make_shared<State>()) { state_->owner = this; }

HttpDownload::~HttpDownload() {
  state_->cancelled = true;
  state_->owner = nullptr;
}

void HttpDownload::Get(const std::string& url, const std::filesystem::path& file) {
  // A new request gets its own state, so late events of an old one are dropped.
  state_->cancelled = true;
  state_->owner = nullptr;
  state_ = std::make_shared<State>();
  state_->owner = this;
  auto st = state_;
  st->active = true;

  int out = -1;
  std::error_code ec;
  // Never written through a link at its name.
  if (!std::filesystem::is_directory(file, ec)) {
    out = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  }
  if (out < 0) {
    postToMain([st] {
      st->active = false;
      if (st->cancelled || !st->owner) return;
      if (st->owner->onError) st->owner->onError(kHttpFileError);
    });
    return;
  }
  std::thread([st, url, out] {
    DlCtx ctx;
    ctx.st = st;
    ctx.out = out;
    CURLcode rc = CURLE_FAILED_INIT;
    long status = 0;
    // A request that libcurl refused to set up, or whose status it cannot
    // tell, ends as one whose connection could not be made.
    bool connectFailed = true;
    {
      Handle h;
      CURL* c = h.c;
      const bool ready =
          setUp(h, url) && SET_OPTION(c, CURLOPT_WRITEFUNCTION, dlWrite) && SET_OPTION(c, CURLOPT_WRITEDATA, &ctx) &&
          SET_OPTION(c, CURLOPT_XFERINFOFUNCTION, dlProgress) && SET_OPTION(c, CURLOPT_XFERINFODATA, &ctx) &&
          SET_OPTION(c, CURLOPT_HEADERFUNCTION, dlHeader) && SET_OPTION(c, CURLOPT_HEADERDATA, &ctx) &&
          SET_OPTION(c, CURLOPT_PREREQFUNCTION, dlConnected) && SET_OPTION(c, CURLOPT_PREREQDATA, &ctx) &&
          SET_OPTION(c, CURLOPT_BUFFERSIZE, 512L * 1024L);
      if (ready) {
        rc = curl_easy_perform(c);
        // Once connected, whatever the server sends is an answer: one without a
        // status line (garbage, a broken or foreign status line) has status 0.
        connectFailed = !ctx.connected || !GET_INFO(c, CURLINFO_RESPONSE_CODE, &status);
      }
    }
    // A body that could not be written out in full is a file error, and what
    // it wrote is given back: a full disk must not stay full.
    if (ctx.writeFailed) {
      [[maybe_unused]] int emptied = ::ftruncate(out, 0);
    } else if (!abandoned(*st) && !flushFile(out, Flush::Plain)) {
      // On the disk before the caller renames it into place: after a power
      // cut the new name must not hold less than the body. A plain flush: a
      // full one per file would cost a large install dearly, and the record
      // written after the install carries it through the drive's cache.
      ctx.writeFailed = true;
    }
    if (::close(out) != 0) ctx.writeFailed = true;
    std::string digest = ctx.md5.finish();
    if (ctx.writeFailed) connectFailed = false;
    {
      std::lock_guard<std::mutex> lock(st->mu);
      st->md5 = digest;
      st->bytes = ctx.received;
    }
    if (quitting()) return;
    postToMain([st, rc, status, connectFailed, writeFailed = ctx.writeFailed] {
      st->active = false;
      if (st->cancelled || !st->owner) return;
      HttpDownload* owner = st->owner;
      if (writeFailed) {
        if (owner->onError) owner->onError(kHttpFileError);
      } else if (connectFailed) {
        if (owner->onError) owner->onError(socketError(rc));
      } else if (owner->onComplete) {
        owner->onComplete(static_cast<int>(status));
      }
    });
  }).detach();
}

void HttpDownload::Cancel() {
  state_->cancelled = true;
}

bool HttpDownload::Active() const { return state_->active && !state_->cancelled; }

std::string HttpDownload::bodyMd5() const {
  std::lock_guard<std::mutex> lock(state_->mu);
  return state_->md5;
}

int64_t HttpDownload::bodyBytes() const {
  std::lock_guard<std::mutex> lock(state_->mu);
  return state_->bytes;
}

namespace {


}  // namespace

std::string percentEncode(const std::string& s, bool (*escape)(unsigned char)) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size() * 3);
  for (unsigned char ch : s) {
    if (escape(ch)) {
      out += '%';
      out += hex[ch >> 4];
      out += hex[ch & 15];
    } else {
      out += static_cast<char>(ch);
    }
  }
  return out;
}

std::string urlEncode(const std::string& s) {
  return percentEncode(s, [](unsigned char ch) {
    bool unreserved = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') ||
                      ch == '-' || ch == '_' || ch == '.' || ch == '~';
    return !unreserved;
  });
}

std::string requestAddress(const std::string& url) {
  return percentEncode(url, [](unsigned char ch) { return ch <= 0x20 || ch == 0x7f || ch == '#'; });
}

std::string urlDecode(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
      out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else if (s[i] == '+') {
      out += ' ';
    } else {
      out += s[i];
    }
  }
  return out;
}

}  // namespace plat

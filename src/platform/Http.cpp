#include "platform/Http.h"

#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>
#include <cctype>

#include "platform/Application.h"
#include "platform/Md5.h"

namespace plat {
namespace {

using Clock = std::chrono::steady_clock;

struct CurlInit {
  CurlInit() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};

CURL* newHandle(const std::string& url, curl_slist** headers) {
  static CurlInit once;
  CURL* c = curl_easy_init();
  if (!c) return nullptr;
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_0);
  curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_PROXY, "");  // none, not even from the environment
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, nullptr);
  *headers = curl_slist_append(nullptr, "Accept: */*");
  *headers = curl_slist_append(*headers, "Accept-Language: en");
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, *headers);
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  return c;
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
  curl_slist* headers = nullptr;
  CURL* c = newHandle(address, &headers);
  if (!c) return "";
  std::string host = hostPart(address);
  if (!host.empty()) {
    headers = curl_slist_append(headers, ("Host: " + host).c_str());
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
  }
  curl_easy_setopt(c, CURLOPT_PATH_AS_IS, 1L);
  SyncCtx ctx;
  ctx.timeout = timeoutSeconds;
  ctx.last = Clock::now();
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, syncWrite);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &ctx);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, syncHeader);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &ctx);
  curl_easy_setopt(c, CURLOPT_PREREQFUNCTION, syncConnected);
  curl_easy_setopt(c, CURLOPT_PREREQDATA, &ctx);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, syncProgress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &ctx);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, static_cast<long>(timeoutSeconds));
  curl_easy_perform(c);
  curl_easy_cleanup(c);
  curl_slist_free_all(headers);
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

struct DlCtx {
  std::shared_ptr<HttpDownload::State> st;
  FILE* out = nullptr;
  Md5 md5;
  int64_t received = 0;
  bool writeFailed = false;
};

void postProgress(const std::shared_ptr<HttpDownload::State>& st) {
  if (st->progressPending.exchange(true)) return;  // one event in flight carries the latest counts
  postToMain([st] {
    st->progressPending = false;
    if (st->cancelled || !st->owner) return;
    if (st->owner->onProgress) st->owner->onProgress(st->received.load(), st->total.load());
  });
}

size_t dlWrite(char* p, size_t size, size_t n, void* ud) {
  auto* ctx = static_cast<DlCtx*>(ud);
  if (ctx->st->cancelled) return 0;
  size_t len = size * n;
  if (std::fwrite(p, 1, len, ctx->out) != len) {
    ctx->writeFailed = true;
    return 0;
  }
  ctx->md5.update(p, len);
  ctx->received += static_cast<int64_t>(len);
  ctx->st->received = ctx->received;
  postProgress(ctx->st);
  return len;
}

int dlProgress(void* ud, curl_off_t dltotal, curl_off_t, curl_off_t, curl_off_t) {
  auto* ctx = static_cast<DlCtx*>(ud);
  return ctx->st->cancelled ? 1 : 0;
}

size_t dlHeader(char* p, size_t size, size_t n, void* ud) { return size * n; }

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

  FILE* out = nullptr;
  std::error_code ec;
  if (!std::filesystem::is_directory(file, ec)) out = std::fopen(file.c_str(), "wb");
  if (!out) {
    postToMain([st] {
      st->active = false;
      if (st->cancelled || !st->owner) return;
      if (st->owner->onError) st->owner->onError(kHttpFileError);
    });
    return;
  }
  std::thread([st, url, out] {
    std::vector<char> iobuf(1 << 20);
    std::setvbuf(out, iobuf.data(), _IOFBF, iobuf.size());
    DlCtx ctx;
    ctx.st = st;
    ctx.out = out;
    curl_slist* headers = nullptr;
    CURL* c = newHandle(url, &headers);
    CURLcode rc = CURLE_FAILED_INIT;
    long status = 0;
    curl_off_t length = -1;
    if (c) {
      curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, dlWrite);
      curl_easy_setopt(c, CURLOPT_WRITEDATA, &ctx);
      curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, dlProgress);
      curl_easy_setopt(c, CURLOPT_XFERINFODATA, &ctx);
      curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, +[](char* p, size_t s, size_t n, void* ud) -> size_t {
        auto* cx = static_cast<DlCtx*>(ud);
        std::string line(p, s * n);
        static const std::string kLen = "content-length:";
        if (line.size() > kLen.size()) {
          std::string head = line.substr(0, kLen.size());
          for (auto& ch : head) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
          if (head == kLen) {
            try {
              cx->st->total = std::stoll(line.substr(kLen.size()));
            } catch (...) {
            }
          }
        }
        return s * n;
      });
      curl_easy_setopt(c, CURLOPT_HEADERDATA, &ctx);
      rc = curl_easy_perform(c);
      curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
      curl_easy_getinfo(c, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
      curl_easy_cleanup(c);
      curl_slist_free_all(headers);
    }
    std::fflush(out);
    std::fclose(out);
    std::string digest = ctx.md5.hexDigest();
    int64_t bytes = ctx.received;
    bool connectFailed = rc == CURLE_COULDNT_CONNECT || rc == CURLE_COULDNT_RESOLVE_HOST ||
                         rc == CURLE_COULDNT_RESOLVE_PROXY || rc == CURLE_FAILED_INIT ||
                         rc == CURLE_SSL_CONNECT_ERROR || rc == CURLE_PEER_FAILED_VERIFICATION ||
                         rc == CURLE_UNSUPPORTED_PROTOCOL || rc == CURLE_URL_MALFORMAT;
    if (ctx.writeFailed) connectFailed = false;
    {
      std::lock_guard<std::mutex> lock(st->mu);
      st->md5 = digest;
      st->bytes = bytes;
    }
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

template <typename Escape>
std::string percentEncode(const std::string& s, Escape escape) {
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

}  // namespace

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

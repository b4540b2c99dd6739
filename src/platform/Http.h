#pragma once
// HTTP/1.0 GET over libcurl: a blocking request returning the body as text,
// and an asynchronous download straight into a file.
//
// Both send exactly the Host, Accept: */* and Accept-Language: en lines, no
// User-Agent, follow no redirect and use no proxy. https:// addresses are
// checked against the system's certificate authorities.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace plat {

// Socket error codes reported by the download's error event.
enum HttpError : int {
  kHttpFileError = 1,         // the target file cannot be created
  kHttpLostConnection = 102,  // refused, no route, TLS failed, or a request libcurl refused to make
  kHttpNameNotResolved = 103,
};

// Blocks until the answer is complete, the connection fails, or timeoutSeconds
// pass without progress (the wait starts again when the connection opens and
// whenever bytes arrive). The address goes out through requestAddress().
// Returns the body whatever the status: what arrived, or "" on failure (also
// where libcurl refuses one of the request's options).
std::string httpGetSync(const std::string& url, int timeoutSeconds = 30);

class HttpDownload {
 public:
  HttpDownload();
  ~HttpDownload();
  HttpDownload(const HttpDownload&) = delete;
  HttpDownload& operator=(const HttpDownload&) = delete;

  // Events, delivered on the main thread. Progress may be coalesced; every
  // event carries the latest counts. total is the Content-Length or 0.
  std::function<void(int64_t received, int64_t total)> onProgress;
  // status is 0 when the connection closed before a status line.
  std::function<void(int status)> onComplete;
  std::function<void(int code)> onError;

  // Starts the GET and returns at once. The file is created or emptied first;
  // a body received whole is on the disk before the completion event.
  void Get(const std::string& url, const std::filesystem::path& file);
  // Stops the transfer; no further event is delivered.
  void Cancel();
  bool Active() const;
  // MD5 of the body written by the last finished request.
  std::string bodyMd5() const;
  // Bytes of the body written by the last request.
  int64_t bodyBytes() const;

  struct State;  // shared with the transfer thread

 private:
  std::shared_ptr<State> state_;
};

// The address as the request line carries it: kept as written, except that
// blanks, control characters and "#" (which would end the query) are
// percent-encoded, since none of them can stand in a request line.
std::string requestAddress(const std::string& url);

// Percent-encodes the bytes for which escape() is true.
std::string percentEncode(const std::string& s, bool (*escape)(unsigned char));
// Percent-encodes everything but unreserved characters (A-Z a-z 0-9 - _ . ~).
std::string urlEncode(const std::string& s);
std::string urlDecode(const std::string& s);

}  // namespace plat

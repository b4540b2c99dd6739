#pragma once
// A TCP server on 127.0.0.1 for tests that need the exact bytes of a request,
// or an answer no well-behaved server gives: none at all, or a body cut short.
#include <memory>
#include <string>
#include <vector>

namespace test {

class RawServer {
 public:
  // Listens on a free port; by default answers "HTTP/1.0 200 OK" with an
  // empty body and closes.
  RawServer();
  ~RawServer();
  RawServer(const RawServer&) = delete;
  RawServer& operator=(const RawServer&) = delete;

  int port() const;
  // "http://127.0.0.1:<port>" followed by path.
  std::string url(const std::string& path = "") const;
  // The bytes sent once a request's head (up to its empty line) has arrived.
  // With hold the connection then stays open, silent, until the server ends.
  void respond(std::string bytes, bool hold = false);
  // Sends the pieces one after the other with a pause before each but the
  // first, then closes.
  void drip(std::vector<std::string> pieces, int pauseMs);
  // Each request's head as received, in order.
  std::vector<std::string> requests() const;

  // A port on 127.0.0.1 where nothing listens.
  static int closedPort();

 private:
  struct Impl;
  std::unique_ptr<Impl> d_;
};

// The lines of a request head without their CR LF, the empty last one left out.
std::vector<std::string> requestLines(const std::string& head);

}  // namespace test

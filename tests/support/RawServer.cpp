#include "support/RawServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace test {

namespace {

int listenOn127() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket");
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 8) != 0) {
    ::close(fd);
    throw std::runtime_error("bind/listen on 127.0.0.1");
  }
  return fd;
}

int portOf(int fd) {
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  return ntohs(addr.sin_port);
}

}  // namespace

struct RawServer::Impl {
  int listenFd = -1;
  int wake[2] = {-1, -1};
  int port = 0;
  mutable std::mutex mu;
  std::vector<std::string> answer{"HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n"};
  int pauseMs = 0;
  bool hold = false;
  std::vector<std::string> requests;
  std::thread thread;

  // Waits for fd to become readable; false once the server is ending.
  bool waitReadable(int fd) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {wake[0], POLLIN, 0}};
    for (;;) {
      int n = ::poll(fds, 2, -1);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 || (fds[1].revents & POLLIN)) return false;
      if (fds[0].revents) return true;
    }
  }

  void serve(int conn) {
    std::string head;
    char buf[4096];
    while (head.find("\r\n\r\n") == std::string::npos) {
      if (!waitReadable(conn)) return;
      ssize_t n = ::recv(conn, buf, sizeof buf, 0);
      if (n <= 0) return;
      head.append(buf, static_cast<size_t>(n));
    }
    std::vector<std::string> pieces;
    int pause;
    bool keepOpen;
    {
      std::lock_guard<std::mutex> lock(mu);
      requests.push_back(head);
      pieces = answer;
      pause = pauseMs;
      keepOpen = hold;
    }
    for (size_t i = 0; i < pieces.size(); ++i) {
      if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(pause));
      const std::string& out = pieces[i];
      for (size_t done = 0; done < out.size();) {
        ssize_t n = ::send(conn, out.data() + done, out.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return;
        done += static_cast<size_t>(n);
      }
    }
    if (keepOpen) {
      // Silent until the server ends or the client gives up.
      while (waitReadable(conn) && ::recv(conn, buf, sizeof buf, 0) > 0) {
      }
    }
  }

  void run() {
    while (waitReadable(listenFd)) {
      int conn = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
      if (conn < 0) continue;
      serve(conn);
      ::close(conn);
    }
  }
};

RawServer::RawServer() : d_(std::make_unique<Impl>()) {
  d_->listenFd = listenOn127();
  d_->port = portOf(d_->listenFd);
  if (::pipe2(d_->wake, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  d_->thread = std::thread([this] { d_->run(); });
}

RawServer::~RawServer() {
  char c = 'x';
  (void)!::write(d_->wake[1], &c, 1);
  d_->thread.join();
  ::close(d_->listenFd);
  ::close(d_->wake[0]);
  ::close(d_->wake[1]);
}

int RawServer::port() const { return d_->port; }

std::string RawServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(d_->port) + path;
}

void RawServer::respond(std::string bytes, bool hold) {
  std::lock_guard<std::mutex> lock(d_->mu);
  d_->answer = {std::move(bytes)};
  d_->pauseMs = 0;
  d_->hold = hold;
}

void RawServer::drip(std::vector<std::string> pieces, int pauseMs) {
  std::lock_guard<std::mutex> lock(d_->mu);
  d_->answer = std::move(pieces);
  d_->pauseMs = pauseMs;
  d_->hold = false;
}

std::vector<std::string> RawServer::requests() const {
  std::lock_guard<std::mutex> lock(d_->mu);
  return d_->requests;
}

int RawServer::closedPort() {
  // Bound but never listening: connections to it are refused.
  static int fd = [] {
    int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    return s;
  }();
  return portOf(fd);
}

std::vector<std::string> requestLines(const std::string& head) {
  std::vector<std::string> lines;
  size_t from = 0;
  for (size_t at; (at = head.find("\r\n", from)) != std::string::npos; from = at + 2) {
    if (at == from) break;
    lines.push_back(head.substr(from, at - from));
  }
  return lines;
}

}  // namespace test

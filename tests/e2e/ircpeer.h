#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>

namespace tumbler::testing {

// A plain IRC client for end-to-end tests: blocking writes, reads that wait
// on poll() with a deadline, lines without their CR LF.
class TIrcPeer {
 public:
  explicit TIrcPeer(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~TIrcPeer() {
    if (fd_ >= 0) ::close(fd_);
  }
  TIrcPeer(const TIrcPeer &) = delete;
  TIrcPeer &operator=(const TIrcPeer &) = delete;

  bool Connected() const { return fd_ >= 0; }
  // The last lines read, for a failure message.
  const std::string &Recent() const { return recent_; }

  void Send(const std::string &line) {
    const std::string data = line + "\r\n";
    if (::send(fd_, data.data(), data.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(data.size()))
      throw std::runtime_error("send failed");
  }

  // The next line, or nothing when the deadline passes or the server closes.
  std::optional<std::string> ReadLine(std::chrono::steady_clock::time_point deadline) {
    for (;;) {
      if (const auto end = buffer_.find("\r\n"); end != std::string::npos) {
        std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 2);
        return line;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char chunk[4096];
      const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
      if (n <= 0) return std::nullopt;
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }

  // Reads (answering PINGs) until a line matches; the match, or nothing by
  // the time the wait runs out.
  std::optional<std::smatch> WaitFor(const std::string &pattern, std::chrono::seconds wait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    const std::regex re(pattern);
    while (auto line = ReadLine(deadline)) {
      if (line->rfind("PING ", 0) == 0) Send("PONG " + line->substr(5));
      last_ = *line;
      recent_ += last_ + "\n";
      if (recent_.size() > 4000) recent_.erase(0, recent_.size() - 4000);
      std::smatch m;
      if (std::regex_search(last_, m, re)) return m;
    }
    return std::nullopt;
  }

 private:
  int fd_ = -1;
  std::string buffer_, last_, recent_;
};

}  // namespace tumbler::testing

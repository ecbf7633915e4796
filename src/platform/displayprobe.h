#pragma once

#include <string>
#include <string_view>

namespace tumbler {

// Where an X display named like $DISPLAY listens: a local socket path, or a
// host and TCP port. Empty (neither) when the name cannot be understood.
struct TDisplayEndpoint {
  std::string socketPath;
  std::string host;
  int port = 0;
  bool Valid() const { return !socketPath.empty() || port != 0; }
};

// ":0", ":1.0", "unix:2" and "/path/sock:0" are local; "host:3" is TCP port
// 6003 on host. socketDir holds the local displays' sockets.
TDisplayEndpoint ParseDisplay(std::string_view display, std::string_view socketDir = "/tmp/.X11-unix");

// Whether something accepts connections where the display says, within
// timeoutMs. A desktop toolkit aborts the program when its display does not
// answer, so this is asked first.
bool DisplayAnswers(const TDisplayEndpoint &endpoint, int timeoutMs);

}  // namespace tumbler

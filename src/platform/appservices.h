#pragma once

#include <exception>
#include <functional>
#include <string_view>

namespace tumbler {

// What the application object offers the rest of the program: a pass of the
// message loop, the terminating state and the top-level error handler.
class TAppServices {
 public:
  using TErrorSink = std::function<void(std::string_view message)>;

  // Handles what is pending; when nothing is, sleeps until something arrives.
  static void ProcessMessages();

  static bool Terminated();
  static void SetTerminated(bool on);

  // The last stop for an error that left a handler: the message goes to
  // stderr and to the error sink (the "!Error" log), and the program carries
  // on with the next message. A sink that fails is ignored.
  static void HandleException(const std::exception &e);
  static void HandleException(std::string_view message);

  // Returns the previous sink so a test can put it back.
  static TErrorSink SetErrorSink(TErrorSink sink);
};

}  // namespace tumbler

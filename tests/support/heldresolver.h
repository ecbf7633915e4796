#pragma once

#include <arpa/inet.h>

#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "net/wsapi.h"

namespace tumbler::testing {

// Host names starting with "held" answer only once released (as a name
// server that hangs would); any other name answers 127.0.0.1 at once.
class THeldNames {
 public:
  THeldNames() {
    std::shared_future<void> gate = release_.get_future().share();
    old_ = SetHostResolver([gate](const std::string &name, std::vector<std::uint32_t> &addrs, std::string &) {
      if (name.rfind("held", 0) == 0) gate.wait();
      addrs.push_back(htonl(INADDR_LOOPBACK));
      return 0;
    });
  }
  ~THeldNames() {
    Release();
    SetHostResolver(old_);
  }
  THeldNames(const THeldNames &) = delete;
  THeldNames &operator=(const THeldNames &) = delete;
  void Release() {
    std::call_once(once_, [this] { release_.set_value(); });
  }

 private:
  std::promise<void> release_;
  std::once_flag once_;
  THostResolver old_;
};

}  // namespace tumbler::testing

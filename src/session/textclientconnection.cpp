#include "session/textclientconnection.h"

#include <stdexcept>

namespace tumbler {

namespace {
class TPending : public TConnection {
 public:
  void SetAddress(const std::string &) override {}
  void SetPort(const std::string &) override {}
  void Open() override { throw std::runtime_error("no connection available"); }
  void Close() override {}
  bool Connected() const override { return false; }
  void WriteLine(const std::string &) override {}
  std::string LastError() const override { return {}; }
};
}  // namespace

std::unique_ptr<TConnection> MakeTextClientConnection(TCountdown *) { return std::make_unique<TPending>(); }

}  // namespace tumbler

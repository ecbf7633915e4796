#include <string>

#include "irc/tircbot.h"
#include "platform/appservices.h"
#include "session/tumblersettings.h"
#include "session/tfrmmain.h"

namespace tumbler {

namespace {

constexpr std::string_view kQuitMessage = "Kiv's Tumbler V. 2.7";
constexpr std::string_view kDefaultPort = "6667";

// "host" or "host:port"; a colon followed by anything but a port number
// leaves the entry whole.
std::pair<std::string, std::string> HostAndPort(const std::string &entry) {
  const auto colon = entry.rfind(':');
  if (colon == std::string::npos || colon + 1 == entry.size() || entry.find(':') != colon)
    return {entry, std::string(kDefaultPort)};
  const std::string port = entry.substr(colon + 1);
  if (port.find_first_not_of("0123456789") != std::string::npos || port.size() > 5)
    return {entry, std::string(kDefaultPort)};
  return {entry.substr(0, colon), port};
}

}  // namespace

void TfrmMain::Start() {
  MainTimer.SetInterval(10000);
  MainTimer.SetEnabled(true);
}

void TfrmMain::MainTimerTimer() {
  if (Started)
    ParseLine();
  else
    ConnectionStart();
}

void TfrmMain::ParseLine() {
  if (!tc_->Connected() || Queue.empty()) return;
  tc_->WriteLine(Queue.front());
  Queue.pop_front();
}

void TfrmMain::ConnectionStart() {
  if (!settings_.KeyExists(kTumblerKey)) return;
  auto key = settings_.OpenKey(kTumblerKey, false);
  if (!key) return;
  Started = true;
  ++attempt_;
  std::string address;
  try {
    const std::int32_t server = key->ReadInteger("Server");
    address = key->ReadString("Servers" + std::to_string(server));
    if (address.size() > 255) address.resize(255);
    MainTimer.SetInterval(key->ReadInteger("Delay"));
    ActiveNick = key->ReadString("ActiveNickName");
    PassiveNick = key->ReadString("PassiveNickName");
    ActivationPhrase = key->ReadString("ActivationPhrase");
    PassivePhrase = key->ReadString("PassivePhrase");
    ReadKeepAliveSettings(*key, pingIntervalS_, pingTimeoutS_);
    Log("!KivBot", "Logging On to IRC Server " + address + " : " + clock_->Now());
  } catch (...) {
    // No attempt was made: the next tick tries again, once someone has
    // mended the settings or the log folder.
    Started = false;
    throw;
  }
  const auto [host, port] = HostAndPort(address);
  try {
    tc_->SetAddress(host);
    tc_->SetPort(port);
    tc_->Open();
  } catch (const std::exception &e) {
    // Nobody is there to press "Resart": an attempt that cannot start counts
    // as one that timed out.
    AttemptFailed("Could not connect to " + address + " : " + e.what());
  }
}

void TfrmMain::TCConnect() {
  if (!tc_->Connected()) {
    AttemptFailed("Connection failed : " + tc_->LastError());
    return;
  }
  StartRegistration();
  Log("!KivBot", "Connected to server : " + clock_->Now());
  if (auto key = settings_.OpenKey(kTumblerKey, false)) {
    // An empty PASS is refused by servers, and so is a second word after
    // the nick: registration would never complete.
    if (const std::string password = key->ReadString("Password"); !password.empty())
      Queue.push_back("PASS " + password);
    Queue.push_back("NICK " + PassiveNick);
    Queue.push_back("USER " + key->ReadString("UserName") + " " + key->ReadString("HostName") + " " +
                    key->ReadString("ServerName") + " :" + key->ReadString("RealName"));
  }
  bot().OnConnect(*IRC);
}

void TfrmMain::TCTimeOut() { AttemptFailed({}); }

void TfrmMain::TCDisconnect() { Dropped({}); }

// A failing log line or settings read still reaches the top-level handler,
// but never keeps the session from trying again: stuck in "connecting" with
// nobody to press "Resart" is the worse fault.
void TfrmMain::RestartAfter(const std::function<void()> &step, int delayMs) {
  std::exception_ptr failure;
  try {
    step();
  } catch (...) {
    failure = std::current_exception();
  }
  Restart(delayMs);
  if (failure) std::rethrow_exception(failure);
}

void TfrmMain::mnuResartClick() { Restart(1000); }

// Every step runs whatever the one before did: an error is reported, and
// the program still ends.
void TfrmMain::mnuExitClick() {
  const auto step = [](const auto &action) {
    try {
      action();
    } catch (const std::exception &e) {
      TAppServices::HandleException(e);
    }
  };
  MainTimer.SetEnabled(false);
  PingTimer.SetEnabled(false);
  RegainTimer.SetEnabled(false);
  step([this] { IRC->Quit(std::string(kQuitMessage)); });
  // Stops when the server closes on us half-way, too.
  step([this] {
    while (tc_->Connected() && !Queue.empty()) ParseLine();
  });
  step([this] {
    if (tc_->Connected()) bot().OnDisconect(*IRC);
  });
  step([this] { tc_->Close(); });
  if (OnClosed) OnClosed();
}

void TfrmMain::TimerTimer(int index) { bot().OnTimer(*IRC, index); }

}  // namespace tumbler

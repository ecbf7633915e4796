#include <optional>
#include <string>

#include "irc/tircbot.h"
#include "platform/appservices.h"
#include "session/saslnegotiation.h"
#include "session/serverentry.h"
#include "session/tfrmmain.h"
#include "session/tlssettings.h"
#include "session/tumblersettings.h"

namespace tumbler {

namespace {

constexpr std::string_view kQuitMessage = "Kiv's Tumbler V. 2.7";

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
  WipeSecretLine(Queue.front());
  Queue.pop_front();
}

void TfrmMain::ConnectionStart() {
  if (!settings_.KeyExists(kTumblerKey)) return;
  auto key = settings_.OpenKey(kTumblerKey, false);
  if (!key) return;
  Started = true;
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
    Log("!KivBot", "Logging On to IRC Server " + address + " : " + clock_->Now());
  } catch (...) {
    // No attempt was made: the next tick tries again, once someone has
    // mended the settings or the log folder.
    Started = false;
    throw;
  }
  try {
    std::string why;
    const auto entry = TServerEntry::Parse(address, &why);
    if (!entry) throw std::invalid_argument(why);
    std::optional<TTlsOptions> tls;
    if (entry->tls) {
      const TTumblerSettings s = TTumblerSettings::Load(*key);
      tls = TTlsOptions{entry->host, s.TlsVerify, s.TlsCaFile, s.TlsCertFile};
      if (!s.TlsVerify)
        Log("!KivBot", "TlsVerify is 0: the certificate of " + entry->host +
                           " is not checked, anyone on the way can read and change the connection : " +
                           clock_->Now());
    }
    tc_->SetAddress(entry->host);
    tc_->SetPort(entry->port);
    tc_->SetTls(tls);
    tc_->Open();
  } catch (const std::exception &e) {
    // Nobody is there to press "Resart": an attempt that cannot start counts
    // as one that timed out.
    Log("!Error", "Could not connect to " + address + " : " + e.what() + " : " + clock_->Now());
    TCTimeOut();
  }
}

void TfrmMain::TCConnect() {
  if (!tc_->Connected()) {
    Log("!Error", "Connection failed : " + tc_->LastError() + " : " + clock_->Now());
    TCTimeOut();
    return;
  }
  Log("!KivBot", "Connected to server : " + clock_->Now());
  sasl_.reset();
  if (auto key = settings_.OpenKey(kTumblerKey, false)) {
    // Capabilities are asked for only when a login needs them: without one
    // the registration is the same as it always was.
    if (TTumblerSettings s = TTumblerSettings::Load(*key); !s.SaslMechanism.empty()) {
      // A hand-edited file may hold any word here; the check also puts it in capitals.
      if (const std::string why = RefuseSecurityValue("SaslMechanism", s.SaslMechanism); !why.empty()) {
        Log("!Error", why + "; registering without SASL : " + clock_->Now());
      } else {
        sasl_ = std::make_unique<TSaslNegotiation>(s.SaslMechanism, s.SaslUser.empty() ? PassiveNick : s.SaslUser,
                                                   std::move(s.SaslPassword));
        Queue.push_back(std::string(TSaslNegotiation::kCapLs));
      }
    }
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

void TfrmMain::TCTimeOut() {
  RestartAfter([this] {
    if (auto key = settings_.OpenKey(kTumblerKey, false)) {
      std::int32_t next = key->ReadInteger("Server");
      next = next < key->ReadInteger("Servers") ? next + 1 : 0;
      key->WriteInteger("Server", next);
    }
    Log("!Error", "Time out on connection... re-trying : " + clock_->Now());
  });
}

void TfrmMain::TCDisconnect() {
  RestartAfter([this] { Log("!Error", "Disconected... Reconecting : " + clock_->Now()); });
}

// A failing log line or settings read still reaches the top-level handler,
// but never keeps the session from trying again: stuck in "connecting" with
// nobody to press "Resart" is the worse fault.
void TfrmMain::RestartAfter(const std::function<void()> &step) {
  std::exception_ptr failure;
  try {
    step();
  } catch (...) {
    failure = std::current_exception();
  }
  mnuResartClick();
  if (failure) std::rethrow_exception(failure);
}

void TfrmMain::mnuResartClick() {
  // A login cut short keeps no password around.
  sasl_.reset();
  tc_->Close();
  Started = false;
  MainTimer.SetInterval(1000);
  bot().OnDisconect(*IRC);
}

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

#include "fuzz/fuzztargets.h"

#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "game/keystore.h"
#include "game/mektrabot.h"
#include "irc/text.h"
#include "platform/clock.h"
#include "platform/settings.h"
#include "net/netsupport.h"
#include "net/textclient.h"
#include "platform/countdown.h"
#include "session/tfrmmain.h"
#include "session/tumblersettings.h"
#include "support/fakeconnection.h"

namespace tumbler::fuzz {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void Fail(const std::string &what) {
  std::fprintf(stderr, "fuzz check failed: %s\n", what.c_str());
  std::abort();
}

// One temporary folder for the whole run; each input clears what it used.
const fs::path &Scratch() {
  static QTemporaryDir dir;
  static const fs::path path = dir.path().toStdString();
  return path;
}

// Input as fields split at 0xFF: bytes 0..254 are the texts themselves.
std::vector<std::string> Fields(const std::uint8_t *data, std::size_t size) {
  std::vector<std::string> fields(1);
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0xFF)
      fields.emplace_back();
    else
      fields.back() += static_cast<char>(data[i]);
  }
  return fields;
}

void WriteFile(const fs::path &file, std::string_view bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

// Reading a hand-written file may refuse it (ESettingsError) but must do no
// more than that, and must cost no more than what it holds.
template <typename Read>
void Tolerating(Read read) {
  try {
    read();
  } catch (const ESettingsError &) {
  } catch (const EKeyNameClash &) {
  }
}

}  // namespace

void ServerLine(const std::uint8_t *data, std::size_t size) {
  struct TSession {
    TFixedClock clock{"NOW", 0};
    TMektraBot bot{clock};
    std::unique_ptr<TfrmMain> main;
    testing::TFakeConnection *conn = nullptr;
    TSession() {
      const fs::path root = Scratch() / "session";
      auto key = TSettingsStore(root).OpenKey(kTumblerKey, true);
      TTumblerSettings::Defaults().Save(*key);
      key->WriteBool("Log", false);
      TSessionOptions options;
      options.settingsRoot = root;
      options.logDir = root / "logs";
      options.clock = &clock;
      options.manualTimers = true;
      auto fake = std::make_unique<testing::TFakeConnection>();
      conn = fake.get();
      options.connection = std::move(fake);
      main = std::make_unique<TfrmMain>(std::move(options));
      main->Bot = &bot;
      main->MainTimer.Tick();
      conn->Accept();
    }
  };
  // Kept for the whole run and never destroyed: at exit the application
  // object its timers and sockets belong to is gone already.
  static TSession &session = *new TSession;
  const std::string line(reinterpret_cast<const char *>(data), size);
  try {
    session.main->TCLineReceived(line, size % 2 == 0);
  } catch (const std::exception &) {
    // A handler abandoned with an error (a numeric that is no number) is
    // reported by the program's one top-level handler: not a fault.
  }
  // What the bot queues stays bounded whatever the line asked for.
  if (session.main->Queue.size() > 10000) Fail("queue grew past 10000 lines");
  session.main->Queue.clear();
}

void Dispatcher(const std::uint8_t *data, std::size_t size) {
  const std::vector<std::string> fields = Fields(data, size);
  const std::string nick = fields.size() > 1 ? fields[0] : "Bob";
  const std::string text = fields.back();
  for (const TBotReply &reply : DispatchCommands(nick, text)) {
    if (reply.kind == TBotReply::Kind::Say && reply.text.size() > 100000) Fail("reply of over 100000 bytes");
  }
}

// Field 0 chooses: 'F' takes the rest as a whole file to read; anything else
// takes the fields as name, value pairs to write and read back.
void SettingsStore(const std::uint8_t *data, std::size_t size) {
  const fs::path root = Scratch() / "settings";
  fs::remove_all(root);
  const std::vector<std::string> fields = Fields(data, size);
  const TSettingsStore store(root);
  if (!fields[0].empty() && fields[0][0] == 'F') {
    WriteFile(root / "Kiv" / "Tumbler.toml", std::string_view(fields[0]).substr(1));
    Tolerating([&] {
      const auto key = store.OpenKey(kTumblerKey, false);
      for (const std::string &name : key->ValueNames()) {
        if (!key->ValueExists(name)) Fail("listed value not found");
      }
      // A file that reads must take a write and still read, keeping its values.
      const std::size_t before = key->ValueNames().size();
      TSettingsKey writable = *key;
      writable.WriteString("fuzz-added", "x");
      if (TSettingsStore(root).OpenKey(kTumblerKey, false)->ValueNames().size() < before)
        Fail("a write lost values of a hand-written file");
    });
    return;
  }
  std::map<std::string, std::pair<std::string, std::string>> model;  // upper-case name -> name, value
  TSettingsBatch batch;
  for (std::size_t i = 1; i + 1 < fields.size(); i += 2) {
    batch.WriteString(fields[i], fields[i + 1]);
    model[UpperCase(fields[i])] = {fields[i], fields[i + 1]};
  }
  store.OpenKey(kTumblerKey, true)->Apply(batch);
  const auto again = TSettingsStore(root).OpenKey(kTumblerKey, false);
  if (again->ValueNames().size() != model.size()) Fail("value count differs after a round trip");
  for (const auto &[upper, entry] : model) {
    if (again->ReadString(entry.first) != entry.second) Fail("a value did not read back");
  }
}

// Field 0 chooses: 'F' takes the next two fields as the key file and the bot
// key file to read; anything else takes field 1 as a key name and the rest
// as its lines to write and read back.
void KeyStore(const std::uint8_t *data, std::size_t size) {
  const fs::path root = Scratch() / "keys";
  fs::remove_all(root);
  const std::vector<std::string> fields = Fields(data, size);
  const TSettingsStore settings(root);
  TKeyStore keys(settings);
  if (!fields[0].empty() && fields[0][0] == 'F') {
    WriteFile(root / "Kiv" / "MektraKeys.toml", fields.size() > 1 ? fields[1] : "");
    WriteFile(root / "Kiv" / "MektraBot.toml", fields.size() > 2 ? fields[2] : "");
    Tolerating([&] {
      std::size_t lines = 0;
      for (const std::string &name : keys.ListKeys()) {
        if (const auto key = keys.ReadKey(name)) lines += key->size();
      }
      if (const auto greeting = keys.ReadGreeting()) lines += greeting->size();
      // Lines read are bounded by what the files hold, whatever they count.
      if (lines > 2 * (size + 64)) Fail("read more lines than the files hold");
    });
    return;
  }
  if (fields.size() < 2) return;
  const std::vector<std::string> lines(fields.begin() + 2, fields.end());
  try {
    keys.AddKey(fields[1], lines);
  } catch (const EKeyNameClash &) {
    return;
  }
  if (TKeyStore(TSettingsStore(root)).ReadKey(fields[1]) != lines) Fail("key lines did not read back");
  keys.WriteGreeting(lines);
  if (TKeyStore(TSettingsStore(root)).ReadGreeting() != lines) Fail("greeting did not read back");
}

// Fields are the reads the peer sends, over one connection on 127.0.0.1 that
// lives for the whole run. Lines come out without their terminator.
void LineSocket(const std::uint8_t *data, std::size_t size) {
  struct TLink {
    TCountdown countdown{true};
    testing::TRawListener listener;
    testing::TRawPeer peer;
    std::unique_ptr<TTextClient> tc;
    std::vector<std::string> lines;
    void Open() {
      tc = std::make_unique<TTextClient>(&countdown);
      tc->SetAddress("127.0.0.1");
      tc->SetPort(listener.PortText());
      tc->SetProtocol("tcp");
      tc->SetTimeOut(10);
      tc->ReadBufferSize = 512;
      tc->WriteBufferSize = 512;
      tc->LineType = lstCRLF;
      tc->LineOptions = {lsoAddLineChars, lsoAutoFlushAfterWrite, lsoLineReceivedEvents};
      tc->OnLineReceived = [this](TLineSocketBase &, const std::string &line, bool) { lines.push_back(line); };
      tc->Open<TLineSocket>();
      peer = listener.Accept();
      if (!testing::RunUntil([&] { return tc->Connected(); })) Fail("no loopback connection");
    }
  };
  static TLink &link = *new TLink;  // as the session above: never destroyed
  if (!link.tc || !link.tc->Connected()) link.Open();
  link.lines.clear();
  for (const std::string &read : Fields(data, size)) {
    if (read.empty()) continue;
    link.peer.Send(read);
    testing::RunUntil([&] { return !link.tc->Connected() || link.tc->LineSocket().BytesAvailable() == 0; });
    testing::Settle();
  }
  for (const std::string &line : link.lines) {
    if (line.find("\r\n") != std::string::npos) Fail("a delivered line holds its terminator");
    if (line.size() > 512) Fail("a delivered line is longer than the read buffer");
  }
}

}  // namespace tumbler::fuzz

#pragma once

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/settings.h"
#include "fakeconnection.h"
#include "recordingbot.h"
#include "session/tfrmmain.h"

namespace tumbler::testing {

// A session on manual timers with its settings and logs in a temporary
// folder, logging on, and a bot that records the events.
class SessionFixture : public ::testing::Test {
 protected:
  SessionFixture() : clock("NOW", 0) {
    root = std::filesystem::path(dir.path().toStdString());
    logDir = root / "logs";
    std::filesystem::create_directories(logDir);
    auto key = TSettingsStore(root / "config").OpenKey(kTumblerKey, true);
    key->WriteString("LogDir", logDir.string());
    key->WriteBool("Log", true);
    key->WriteInteger("CharNumber", 250);
    key->WriteString("ActivationPhrase", "Uvl Ap");
    key->WriteString("PassivePhrase", "Zba Mke");
    key->WriteString("ActiveNickName", "RX-2207");
    key->WriteString("PassiveNickName", "Bot-off");
    // One line per MainTimer tick, as the pacing tests expect; the bucket's
    // own tests set a Burst.
    key->WriteInteger("Burst", 0);
    TSessionOptions options;
    options.settingsRoot = root / "config";
    options.logDir = root / "default-logs";
    options.clock = &clock;
    options.manualTimers = true;
    // No jitter unless a test asks for it.
    options.random = [this] { return NextRandom(); };
    auto fake = std::make_unique<TFakeConnection>();
    conn = fake.get();
    options.connection = std::move(fake);
    session = std::make_unique<TfrmMain>(std::move(options));
    session->Bot = &bot;
  }

  TSettingsKey Key() { return *TSettingsStore(root / "config").OpenKey(kTumblerKey, true); }

  // What an attempt needs besides the constructor's values: the servers
  // (the first one chosen), Delay 2000, no password and the USER line's texts.
  TSettingsKey UseServers(const std::vector<std::string> &servers, const std::string &realName = "Bot") {
    TSettingsKey key = Key();
    key.WriteInteger("Server", 0);
    key.WriteInteger("Servers", static_cast<std::int32_t>(servers.size()) - 1);
    for (std::size_t i = 0; i < servers.size(); ++i) key.WriteString("servers" + std::to_string(i), servers[i]);
    key.WriteInteger("Delay", 2000);
    key.WriteString("Password", "");
    key.WriteString("UserName", "Bot");
    key.WriteString("HostName", "tarvik");
    key.WriteString("ServerName", "example.org");
    key.WriteString("RealName", realName);
    return key;
  }

  // The lines of one target's log file; empty when there is none.
  std::vector<std::string> LogLines(const std::string &target) const {
    std::vector<std::string> lines;
    std::ifstream in(logDir / (target + ".txt"), std::ios::binary);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
  }

  std::vector<std::string> QueueLines() const { return session->Queue.Lines(); }

  // The next number of the injected randomness: the values a test queued,
  // then the middle of the range.
  double NextRandom() {
    if (randoms.empty()) return 0.5;
    const double r = randoms.front();
    randoms.erase(randoms.begin());
    return r;
  }

  std::vector<double> randoms;
  QTemporaryDir dir;
  std::filesystem::path root, logDir;
  TFixedClock clock;
  TRecordingBot bot;
  std::unique_ptr<TfrmMain> session;
  TFakeConnection *conn = nullptr;
};

}  // namespace tumbler::testing

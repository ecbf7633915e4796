#pragma once

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "platform/eventlog.h"
#include "platform/settings.h"

namespace tumbler {

// An event log with its settings in a folder of its own; without settings
// it writes below Default(), a few folders deep so that making them shows.
class EventLogFixture : public ::testing::Test {
 protected:
  using path = std::filesystem::path;

  path Temp() const { return path(dir_.path().toStdString()); }
  path Default() const { return Temp() / "state" / "tumbler" / "logs"; }

  // The Tumbler key as the dialog leaves it.
  TSettingsKey Configure(bool on, const std::string &logDir) {
    std::optional<TSettingsKey> key = store_.OpenKey(kTumblerKey, true);
    EXPECT_TRUE(key.has_value());
    key->WriteBool("Log", on);
    key->WriteString("LogDir", logDir);
    return *key;
  }
  static std::string Text(const path &file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }

  QTemporaryDir dir_;
  TSettingsStore store_{Temp() / "config"};
  TEventLog log_{store_, Default()};
};

}  // namespace tumbler

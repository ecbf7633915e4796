#pragma once

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <sstream>
#include <string>
#include <vector>

#include "platform/settings.h"
#include "session/settingscommand.h"
#include "session/tumblersettings.h"

namespace tumbler {

// `settings` on the command line against a settings folder of its own, with
// what it printed kept apart from what it complained about.
class SettingsCommandFixture : public ::testing::Test {
 protected:
  using Args = std::vector<std::string>;

  SettingsCommandFixture() : store(dir.path().toStdString()) {}
  int Run(const Args &args, int select = 0) {
    out.str("");
    err.str("");
    return RunSettingsCommand(args, select, store, out, err);
  }
  TSettingsKey Key() { return *store.OpenKey(kTumblerKey, false); }

  QTemporaryDir dir;
  TSettingsStore store;
  std::ostringstream out, err;
};

}  // namespace tumbler

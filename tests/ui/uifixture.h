#pragma once

#include <gtest/gtest.h>

#include <QDialog>
#include <QString>
#include <QTemporaryDir>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/settings.h"
#include "ui/uiservices.h"

namespace tumbler::testing {

// Settings in a temporary folder, and services that record what a window
// asked of the user instead of waiting for an answer.
class UiFixture : public ::testing::Test {
 protected:
  UiFixture() : store(std::filesystem::path(dir.path().toStdString())) {
    services.Inform = [this](QWidget *, const QString &text) {
      informed.push_back(text.toStdString());
      if (onInform) onInform();
    };
    services.ReportError = [this](QWidget *, const QString &text) {
      errors.push_back(text.toStdString());
    };
    services.ExecModal = [this](QDialog &dialog) { modal.push_back(&dialog); };
    services.ChooseFolder = [this](QWidget *, const QString &start) {
      chooserStart = start;
      return chosenFolder;
    };
  }

  TSettingsKey Key(std::string_view name) { return *store.OpenKey(name, true); }

  QTemporaryDir dir;
  TSettingsStore store;
  TUiServices services;
  std::vector<std::string> informed;
  std::vector<std::string> errors;
  std::vector<QDialog *> modal;
  std::function<void()> onInform;
  QString chosenFolder;
  QString chooserStart;
};

}  // namespace tumbler::testing

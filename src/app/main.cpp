#include <QCommandLineParser>
#include <QCoreApplication>
#include <QStringList>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "app/runbot.h"
#include "game/keycommands.h"
#include "game/trycommand.h"
#include "platform/settings.h"
#include "session/settingscommand.h"

namespace {

constexpr const char *kUsage =
    "usage: tumbler [--headless]              run the bot (headless when there is no display)\n"
    "       tumbler try TEXT                  show what the bot would answer to TEXT\n"
    "       tumbler settings init             write the default settings\n"
    "       tumbler settings show             print every setting\n"
    "       tumbler settings set NAME VALUE   change one setting\n"
    "       tumbler settings servers HOST[:[+]PORT]... [--select N]\n"
    "       tumbler keys list | show NAME | add NAME | delete NAME   (add reads lines from stdin)\n"
    "       tumbler greeting [show]           set (lines from stdin) or show the greeting\n"
    "       tumbler channel [NAME]            show or set the default channel\n"
    "       tumbler --version | --help\n"
    "Put -- before a value that begins with '-'.\n";

int UsageError(const std::string &why) {
  std::cerr << "tumbler: " << why << "\n" << kUsage;
  return 2;
}

}  // namespace

int main(int argc, char **argv) {
  using namespace tumbler;
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);

  QCommandLineParser parser;
  const QCommandLineOption headless("headless", "Run without windows.");
  const QCommandLineOption select("select", "Server entry to use.", "N", "0");
  const QCommandLineOption version({"v", "version"}, "Print the version.");
  const QCommandLineOption help({"h", "help"}, "Print this help.");
  parser.addOptions({headless, select, version, help});
  if (!parser.parse(arguments)) return UsageError(parser.errorText().toStdString());
  if (parser.isSet(help)) {
    std::cout << kUsage;
    return 0;
  }
  if (parser.isSet(version)) {
    std::cout << "Kiv's Tumbler V. 2.7\n";
    return 0;
  }

  std::vector<std::string> args;
  for (const QString &a : parser.positionalArguments()) args.push_back(a.toLocal8Bit().toStdString());

  try {
    if (args.empty()) return RunBot(argc, argv, parser.isSet(headless));

    const TSettingsStore store(TSettingsStore::DefaultRoot());
    const std::string &command = args.front();
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    if (command == "try") {
      if (rest.empty()) return UsageError("try needs the text to answer");
      std::string text;
      for (const std::string &word : rest) text += (text.empty() ? "" : " ") + word;
      return RunTry(text, store, std::cout, std::cerr);
    }
    if (command == "settings") {
      bool ok = true;
      const int n = parser.value(select).toInt(&ok);
      if (!ok) return UsageError("--select takes a number");
      return RunSettingsCommand(rest, n, store, std::cout, std::cerr);
    }
    if (IsKeysCommand(command)) return RunKeysCommand(args, store, std::cin, std::cout, std::cerr);
    return UsageError("unknown command '" + command + "'");
  } catch (const std::exception &e) {
    std::cerr << "tumbler: " << e.what() << "\n";
    return 1;
  }
}

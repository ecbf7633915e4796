/*
 * Parses the program's arguments and either runs the bot, when no command word is given, or hands
 * the words to one subcommand. Each exception becomes a message and exit status 1, and each misuse
 * becomes the usage text and status 2. Help prints the whole usage or, with a word, only that
 * command's lines, which UsageOf cuts from kUsage. For `settings set` of a secret setting with no
 * value, TNoEcho hides the typed password while the settings command reads standard input.
 */
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QStringList>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "app/commandline.h"
#include "app/runbot.h"
#include "app/statusfile.h"
#include "game/bookcommands.h"
#include "game/dicebooks.h"
#include "game/keycommands.h"
#include "game/trycommand.h"
#include "game/verifybook.h"
#include "irc/sha256.h"
#include "platform/programname.h"
#include "platform/settings.h"
#include "session/settingscommand.h"
#include "session/tumblersettings.h"

namespace {

// UsageOf depends on this layout: a command's line has the program name right after its first run
// of spaces, and its continuation lines begin with spaces.
constexpr const char *kUsage =
    "usage: tumbler [--headless]              run the bot (headless when there is no display)\n"
    "       tumbler try [--seed N] TEXT       show what the bot would answer to TEXT\n"
    "                                         (--seed N: reproducible dice)\n"
    "       tumbler try --book HEXSEED TEXT   the dice of command 1 of the dice book with that seed\n"
    "       tumbler books list | show TARGET | reveal TARGET   the dice books (reveal closes one)\n"
    "       tumbler verify FILE               check a closed dice book (exit 0 all match, 1 not)\n"
    "       tumbler settings init             write the default settings\n"
    "       tumbler settings show             print every setting\n"
    "       tumbler settings set NAME VALUE   change one setting (a password without VALUE:\n"
    "                                         read from standard input)\n"
    "       tumbler settings servers HOST[:[+]PORT]... [--select N]\n"
    "       tumbler keys list | show NAME | add NAME | delete NAME   (add reads lines from stdin)\n"
    "       tumbler owners list | add ENTRY | remove ENTRY   (account:NAME or nick!user@host)\n"
    "       tumbler greeting [show]           set (lines from stdin) or show the greeting\n"
    "       tumbler channel [NAME [KEY]]      show or set the default channel (and its key)\n"
    "       tumbler status                    what the running bot is doing (exit 0 connected,\n"
    "                                         3 running but not connected, 4 not running)\n"
    "       tumbler help | --version | --help\n"
    "Put -- before a value that begins with '-'.\n";

// Turns the terminal's echo off while a secret is typed, and back on after.
class TNoEcho {
 public:
  // Echo is turned off only when asked for, standard input is a terminal and its settings could be
  // read; the prompt goes to stderr so standard output stays the command's own.
  TNoEcho(bool wanted, const std::string &prompt) {
    if (!wanted || ::isatty(STDIN_FILENO) == 0 || ::tcgetattr(STDIN_FILENO, &saved_) != 0) return;
    termios quiet = saved_;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    active_ = ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
    std::cerr << prompt << std::flush;
  }
  // Nothing is restored unless echo was turned off here; the newline stands in for the Enter that
  // was not echoed.
  ~TNoEcho() {
    if (!active_) return;
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_);
    std::cerr << "\n";
  }
  TNoEcho(const TNoEcho &) = delete;
  TNoEcho &operator=(const TNoEcho &) = delete;

 private:
  termios saved_{};
  bool active_ = false;
};

// Status 2 keeps misuse apart from the status 1 of a command that failed.
int UsageError(const std::string &why) {
  std::cerr << tumbler::ProgramName() << ": " << why << "\n" << tumbler::WithProgramName(kUsage);
  return 2;
}

// The lines of the usage for one command ("settings" gives the four
// settings lines), with their continuations; all of it for any other word.
std::string UsageOf(const std::string &command) {
  const std::string usage = tumbler::WithProgramName(kUsage);
  const std::string program = tumbler::ProgramName() + " ";
  std::string lines;
  bool taking = false;
  // Each line of the usage ends in a newline, so at reaches the size exactly after the last one.
  for (std::size_t at = 0, end; at < usage.size(); at = end + 1) {
    end = usage.find('\n', at);
    const std::string line = usage.substr(at, end - at);
    const std::size_t name = line.find(program);
    // Both "usage: tumbler …" and "       tumbler …" qualify: in each, the first non-space after
    // the first space is the program name.
    if (name != std::string::npos && line.find_first_not_of(' ', line.find(' ') + 1) == name) {
      const std::string rest = line.substr(name + program.size());
      // For "settings", the lines "settings init", "settings show", "settings set" and "settings
      // servers" all match; the trailing space keeps "set" from matching "settings".
      taking = rest.rfind(command + " ", 0) == 0 || rest == command;
      if (taking) lines += (lines.empty() ? "usage: " : "       ") + line.substr(name) + "\n";
    } else if (taking && line.rfind("    ", 0) == 0) {
      lines += line + "\n";
    } else {
      taking = false;
    }
  }
  // A word that names no command, for example "frob", gives the whole usage.
  return lines.empty() ? usage : lines;
}

}  // namespace

namespace tumbler {

int RunCommandLine(int argc, char **argv, TDesktopRunner desktop) {
  // A log or settings file at the size limit is a write error to report,
  // not a reason for the kernel to end the bot.
  std::signal(SIGXFSZ, SIG_IGN);
  if (argc > 0) SetProgramName(argv[0]);
  // One character per byte, so every argument comes back byte for byte
  // whatever the locale: texts are bytes, and names need not be UTF-8.
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments << QString::fromLatin1(argv[i]);

  QCommandLineParser parser;
  const QCommandLineOption headless("headless", "Run without windows.");
  // The default of "0" lets `settings` pass the number check when --select is absent.
  const QCommandLineOption select("select", "Server entry to use.", "N", "0");
  const QCommandLineOption seed("seed", "Reproducible dice for try.", "N");
  const QCommandLineOption book("book", "Dice of a dice book's first command for try.", "HEXSEED");
  const QCommandLineOption version({"v", "version"}, "Print the version.");
  const QCommandLineOption help({"h", "help"}, "Print this help.");
  parser.addOptions({headless, select, seed, book, version, help});
  // An unknown option or a missing option value is a usage error.
  if (!parser.parse(arguments)) return UsageError(parser.errorText().toLatin1().toStdString());
  if (parser.isSet(help)) {
    const QStringList words = parser.positionalArguments();
    // `--help settings` prints only the four settings lines.
    std::cout << (words.isEmpty() ? tumbler::WithProgramName(kUsage) : UsageOf(words.front().toLatin1().toStdString()));
    return 0;
  }
  if (parser.isSet(version)) {
    std::cout << "Kiv's Tumbler V. 2.7\n";
    return 0;
  }

  std::vector<std::string> args;
  // Latin-1 back to bytes undoes the conversion above exactly.
  for (const QString &a : parser.positionalArguments()) args.push_back(a.toLatin1().toStdString());

  try {
    if (args.empty()) return RunBot(argc, argv, parser.isSet(headless), desktop);
    if (args.front() == "help") {
      if (args.size() > 1) return UsageError("help takes nothing more");
      std::cout << WithProgramName(kUsage);
      return 0;
    }

    if (args.front() == "status") {
      if (args.size() != 1) return UsageError("status takes no arguments");
      const auto now = std::chrono::duration_cast<std::chrono::seconds>(
          std::chrono::system_clock::now().time_since_epoch());
      return RunStatusCommand(TStatusFile(TStatusFile::DefaultPath()), now.count(), std::cout, std::cerr);
    }
    if (args.front() == "verify") {
      if (args.size() != 2) return UsageError("verify takes one FILE");
      return RunVerify(args[1], std::cout, std::cerr);
    }
    if (args.front() == "books") {
      TDiceBooks books(TDiceBooks::DefaultFolder());
      const std::vector<std::string> what(args.begin() + 1, args.end());
      return RunBooksCommand(what, books, std::cout, std::cerr);
    }
    // The commands above need no settings store; every command from here on shares this one.
    const TSettingsStore store(TSettingsStore::DefaultRoot());
    const std::string &command = args.front();
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    if (command == "try") {
      if (rest.empty()) return UsageError("try needs the text to answer");
      std::string text;
      // The words are joined with single spaces, so `try ROLL 3d6` and `try "ROLL 3d6"` give the
      // same text.
      for (const std::string &word : rest) text += (text.empty() ? "" : " ") + word;
      std::optional<std::uint32_t> diceSeed;
      if (parser.isSet(seed)) {
        bool ok = true;
        // toUInt fails on a negative number or anything over 4294967295, so ok covers the whole
        // range check.
        const uint value = parser.value(seed).toUInt(&ok);
        if (!ok) return UsageError("--seed takes a number from 0 to 4294967295");
        diceSeed = value;
      }
      std::optional<std::string> bookSeed;
      if (parser.isSet(book)) {
        if (diceSeed) return UsageError("try takes --seed or --book, not both");
        std::string bytes;
        // The seed must decode to exactly 32 bytes, that is 64 hex digits.
        if (!ParseHex(parser.value(book).toLatin1().toStdString(), bytes) || bytes.size() != 32)
          return UsageError("--book takes a seed of 64 hex digits");
        bookSeed = bytes;
      }
      return RunTry(text, store, std::cout, std::cerr, diceSeed, bookSeed);
    }
    if (command == "settings") {
      bool ok = true;
      // --select is checked for every settings subcommand, so a non-number fails even where it is
      // not used.
      const int n = parser.value(select).toInt(&ok);
      if (!ok) return UsageError("--select takes a number");
      // A password typed at a terminal is not echoed.
      const TSettingInfo *info = rest.size() == 2 && rest[0] == "set" ? FindSetting(rest[1]) : nullptr;
      // The guard lives until RunSettingsCommand returns, covering its read from std::cin; the
      // prompt is the setting's name, as in "NAME: ".
      const TNoEcho noEcho(info != nullptr && info->secret, std::string(info ? info->name : "") + ": ");
      return RunSettingsCommand(rest, n, store, std::cout, std::cerr, &std::cin);
    }
    if (command == "owners") return RunOwnersCommand(rest, store, std::cout, std::cerr);
    // Unlike owners, keys gets the command word too.
    if (IsKeysCommand(command)) return RunKeysCommand(args, store, std::cin, std::cout, std::cerr);
    return UsageError("unknown command '" + command + "'");
  } catch (const std::exception &e) {
    std::cerr << ProgramName() << ": " << e.what() << "\n";
    return 1;
  }
}

}  // namespace tumbler

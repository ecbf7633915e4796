/*
 * Parses and runs the keys, greeting and channel subcommands against a TKeyStore built from the
 * settings. RunKeysCommand makes a TRequest through Parse; when the words make none, it prints the
 * problem and the usage and returns 2. Run then performs the request, reading lines from the input
 * for a key add or a greeting and writing results to the output. It returns 0 when done, 1 for a
 * missing key or an exception, and 2 for bad words or unsafe lines. Channel names, channel keys
 * and stored lines are checked with UnsafeText before anything is written.
 */
#include "game/keycommands.h"

#include <exception>
#include <istream>
#include <optional>
#include <ostream>

#include "game/keystore.h"
#include "irc/savedtext.h"
#include "platform/programname.h"

namespace tumbler {
namespace {

// Each line starts with the program name put in by WithProgramName when the usage is printed.
constexpr std::string_view kUsage =
    "usage: tumbler keys list\n"
    "       tumbler keys show NAME\n"
    "       tumbler keys add NAME < FILE\n"
    "       tumbler keys delete NAME\n"
    "       tumbler greeting < FILE\n"
    "       tumbler greeting show\n"
    "       tumbler channel [NAME [KEY]]\n";

enum class TAction {
  List,
  Show,
  Add,
  Delete,
  WriteGreeting,
  ShowGreeting,
  ShowChannel,
  SetChannel
};

// channelKey has a default so that the two-field initializers in Parse compile; only SetChannel
// fills it.
struct TRequest {
  TAction action;
  std::string name;  // the key or the channel
  std::string channelKey = {};
};

// The request the words make, or the reason they make none.
struct TParsed {
  std::optional<TRequest> request;
  std::string problem;
};

// args[0] is the subcommand word. The named helper needs exactly three words, so "keys show" gives
// "keys show takes one key name", and "keys show a b" gives the same.
TParsed Parse(const std::vector<std::string> &args) {
  const auto words = args.size();
  const auto named = [&](TAction action, std::string_view what) -> TParsed {
    if (words != 3) {
      return {std::nullopt, args[0] + " " + args[1] + " takes one " + std::string(what)};
    }
    if (args[2].empty()) return {std::nullopt, "the " + std::string(what) + " is empty"};
    return {TRequest{action, args[2]}, ""};
  };
  // Checked first, since every branch below reads args[0].
  if (words == 0) return {std::nullopt, "no command"};
  const std::string &command = args[0];
  if (command == "keys") {
    if (words < 2) return {std::nullopt, "keys needs list, show, add or delete"};
    const std::string &verb = args[1];
    if (verb == "list") {
      if (words != 2) return {std::nullopt, "keys list takes nothing more"};
      return {TRequest{TAction::List, ""}, ""};
    }
    if (verb == "show") return named(TAction::Show, "key name");
    if (verb == "add") return named(TAction::Add, "key name");
    if (verb == "delete") return named(TAction::Delete, "key name");
    return {std::nullopt, "unknown keys command " + verb};
  }
  if (command == "greeting") {
    // Bare "greeting" replaces the greeting with the lines read from the input.
    if (words == 1) return {TRequest{TAction::WriteGreeting, ""}, ""};
    if (words == 2 && args[1] == "show") return {TRequest{TAction::ShowGreeting, ""}, ""};
    return {std::nullopt, "greeting takes nothing or show"};
  }
  if (command == "channel") {
    if (words == 1) return {TRequest{TAction::ShowChannel, ""}, ""};
    // Only two or three words get past this point, so args[1] exists and args[2] exists only when
    // words is 3.
    if (words > 3) return {std::nullopt, "channel takes one channel name and an optional key"};
    if (args[1].empty()) return {std::nullopt, "the channel name is empty"};
    // UnsafeText returns a reason, and an empty reason means the text may be used.
    if (const std::string why = UnsafeText(args[1]); !why.empty())
      return {std::nullopt, "the channel name cannot hold " + why};
    // The server would refuse any other name, and only to the session log.
    if (std::string_view("#&+!").find(args[1].front()) == std::string_view::npos)
      return {std::nullopt, "'" + args[1] + "' is not a channel name: one starts with #, &, + or !"};
    // A comma would separate channels on the server's JOIN line, and a space would end the name.
    if (args[1].find_first_of(" ,") != std::string::npos)
      return {std::nullopt, "the channel name cannot hold a space or a comma"};
    if (words == 3) {
      if (const std::string why = UnsafeText(args[2]); !why.empty())
        return {std::nullopt, "the channel key cannot hold " + why};
    }
    // A key is one word on the JOIN line; a space would make it two.
    if (words == 3 && args[2].find_first_of(" ,") != std::string::npos)
      return {std::nullopt, "the channel key cannot hold a space or a comma"};
    // Without a third word the key is empty, which Run treats as no key.
    return {TRequest{TAction::SetChannel, args[1], words == 3 ? args[2] : ""}, ""};
  }
  return {std::nullopt, "unknown command " + command};
}

// Lines as a file or a terminal gives them, without a CR left by a DOS line end.
std::vector<std::string> ReadLines(std::istream &in) {
  // Reads to the end of the stream; an empty input gives an empty vector.
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
  }
  return lines;
}

void PrintLines(std::ostream &out, const std::vector<std::string> &lines) {
  for (const std::string &line : lines) out << line << '\n';
}

// Why the lines cannot be saved ("" when they can): a CR, LF or NUL inside a
// line would reach the server as a line break of its own.
std::string UnsafeLines(const std::vector<std::string> &lines) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (const std::string why = UnsafeText(lines[i]); !why.empty())
      return "line " + std::to_string(i + 1) + " holds " + why + "; nothing was saved";
  }
  return {};
}

// 1 gives "1 line"; 0 and 2 give "0 lines" and "2 lines".
std::string LineCount(std::size_t n) { return std::to_string(n) + (n == 1 ? " line" : " lines"); }

// Cases that finish return inside the switch. Show and Delete break out of it only when the key is
// missing, and reach the shared message with code 1.
int Run(const TRequest &request, TKeyStore &store, std::istream &in, std::ostream &out,
        std::ostream &err) {
  switch (request.action) {
    case TAction::List:
      PrintLines(out, store.ListKeys());
      return 0;
    case TAction::Show:
      if (const auto lines = store.ReadKey(request.name)) {
        PrintLines(out, *lines);
        return 0;
      }
      break;
    case TAction::Add: {
      const std::vector<std::string> lines = ReadLines(in);
      // Checked before the store is touched, so a bad line leaves the stored key unchanged.
      if (const std::string why = UnsafeLines(lines); !why.empty()) {
        err << ProgramName() << ": key " << request.name << ": " << why << "\n";
        return 2;
      }
      store.AddKey(request.name, lines);
      out << "Key " << request.name << " saved, " << LineCount(lines.size()) << ".\n";
      return 0;
    }
    case TAction::Delete:
      if (store.DeleteKey(request.name)) {
        out << "Key " << request.name << " deleted.\n";
        return 0;
      }
      break;
    case TAction::WriteGreeting: {
      const std::vector<std::string> lines = ReadLines(in);
      if (const std::string why = UnsafeLines(lines); !why.empty()) {
        err << ProgramName() << ": greeting: " << why << "\n";
        return 2;
      }
      store.WriteGreeting(lines);
      out << "Greeting saved, " << LineCount(lines.size()) << ".\n";
      return 0;
    }
    case TAction::ShowGreeting:
      // A missing greeting prints nothing and still returns 0.
      PrintLines(out, store.ReadGreeting().value_or(std::vector<std::string>{}));
      return 0;
    case TAction::ShowChannel:
      // Prints only whether a key is set, never the key itself.
      out << store.ReadChannel() << (store.ReadChannelKey().empty() ? "" : " (with a key)") << '\n';
      return 0;
    case TAction::SetChannel:
      // Naming a channel without a key clears the old channel's key.
      store.WriteChannel(request.name, request.channelKey);
      out << "Default channel set to " << request.name << (request.channelKey.empty() ? "" : " with a key")
          << ".\n";
      return 0;
  }
  err << ProgramName() << ": there is no stored key " << request.name << "\n";
  return 1;
}

}  // namespace

// The same three words Parse accepts as args[0], so a caller can route a command line here before
// parsing it.
bool IsKeysCommand(std::string_view word) {
  return word == "keys" || word == "greeting" || word == "channel";
}

int RunKeysCommand(const std::vector<std::string> &args, const TSettingsStore &settings,
                   std::istream &in, std::ostream &out, std::ostream &err) {
  const TParsed parsed = Parse(args);
  if (!parsed.request) {
    err << ProgramName() << ": " << parsed.problem << "\n" << WithProgramName(kUsage);
    return 2;
  }
  TKeyStore store(settings);
  // Exceptions from the store during Run become one error line and code 1, not a crash.
  try {
    return Run(*parsed.request, store, in, out, err);
  } catch (const std::exception &e) {
    err << ProgramName() << ": " << e.what() << "\n";
    return 1;
  }
}

}  // namespace tumbler

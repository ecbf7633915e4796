/*
 * Checks a dice book read as lines. The first non-empty line must open the book with a commitment,
 * and the last must close it with a seed whose SHA-256 matches that commitment. Every line between
 * is a command, re-run through the rules with dice drawn from the seed and its own number.
 * VerifyBook stops at the first failure, and RunVerify turns its code into output on out or err.
 */
#include "game/verifybook.h"

#include <cstring>
#include <fstream>
#include <istream>
#include <ostream>
#include <vector>

#include "game/jsonline.h"
#include "game/mektrabot.h"
#include "irc/bookdice.h"
#include "irc/sha256.h"
#include "platform/programname.h"

namespace tumbler {
namespace {

// Writes each die as sides:face, so dice {6,4} and {20,17} give "d6:4 d20:17"; an empty list reads
// "none".
std::string DiceText(const std::vector<TDie> &dice) {
  if (dice.empty()) return "none";
  std::string text;
  for (const TDie &die : dice)
    text +=
        (text.empty() ? "d" : " d") + std::to_string(die.sides) + ":" + std::to_string(die.face);
  return text;
}

struct TCommandLine {
  std::uint64_t n = 0;
  std::string nick;
  std::string text;
  std::vector<TDie> dice;
  std::vector<std::string> replies;
};

// A command line of the book, or nothing when it is not one.
std::optional<TCommandLine> CommandOf(const TJson &json) {
  // Any missing or mistyped field rejects the whole line, as does a number below 1.
  TCommandLine c;
  const auto n = json.NumberField("n");
  const auto nick = json.StringField("nick");
  const auto text = json.StringField("text");
  const TJson *dice = json.Field("dice");
  const TJson *replies = json.Field("replies");
  if (!n || *n < 1 || !nick || !text || dice == nullptr || dice->kind != TJson::Kind::Array ||
      replies == nullptr || replies->kind != TJson::Kind::Array)
    return std::nullopt;
  c.n = static_cast<std::uint64_t>(*n);
  c.nick = *nick;
  c.text = *text;
  for (const TJson &die : dice->items) {
    // Each die must be a pair of numbers, with sides 1..0xFFFFFFFF and face 0..0xFFFFFFFF, so the
    // casts below cannot wrap.
    if (die.items.size() != 2 || die.items[0].kind != TJson::Kind::Number ||
        die.items[1].kind != TJson::Kind::Number || die.items[0].number < 1 ||
        die.items[0].number > 0xFFFFFFFF || die.items[1].number < 0 ||
        die.items[1].number > 0xFFFFFFFF)
      return std::nullopt;
    c.dice.push_back({static_cast<std::uint32_t>(die.items[0].number),
                      static_cast<std::uint32_t>(die.items[1].number)});
  }
  for (const TJson &reply : replies->items) {
    if (reply.kind != TJson::Kind::String) return std::nullopt;
    c.replies.push_back(reply.text);
  }
  return c;
}

std::string Quoted(const std::string &text) { return "\"" + text + "\""; }

// Why the command does not match, or empty when it does.
std::string Mismatch(const std::string &seed, const TCommandLine &c) {
  // The dice come from the seed and this command's number alone, so each command is checked
  // without the ones before it. Only Say replies are compared.
  TBookDice dice(seed, c.n);
  std::vector<std::string> replies;
  try {
    const TDiceScope scope(dice);
    for (const TBotReply &reply : DispatchCommands(c.nick, c.text))
      if (reply.kind == TBotReply::Kind::Say) replies.push_back(reply.text);
  } catch (const std::exception &e) {
    return std::string("the rules fail on it: ") + e.what();
  }
  // Dice are compared before replies: same sides and faces, in the same order.
  if (dice.Drawn() != c.dice)
    return "the book has the dice " + DiceText(c.dice) + ", the seed gives " +
           DiceText(dice.Drawn());
  // Runs to the longer list, so an extra or a missing reply is named. Three rules replies against
  // two recorded stop at i = 2 with the first message.
  for (std::size_t i = 0; i < std::max(replies.size(), c.replies.size()); ++i) {
    if (i >= c.replies.size())
      return "the rules give a reply the book lacks: " + Quoted(replies[i]);
    if (i >= replies.size())
      return "the book has a reply the rules do not give: " + Quoted(c.replies[i]);
    if (replies[i] != c.replies[i])
      return "reply " + std::to_string(i + 1) + " is " + Quoted(c.replies[i]) +
             " in the book, the rules give " + Quoted(replies[i]);
  }
  return {};
}

}  // namespace

TVerifyResult VerifyBook(std::istream &in) {
  std::vector<std::string> lines;
  // Blank lines are dropped, so the line numbers in messages count only non-empty lines.
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line);
  const auto opening = lines.empty() ? std::nullopt : ReadJson(lines.front());
  if (!opening || opening->StringField("book") != "open" || !opening->StringField("commitment"))
    return {2, "This is not a dice book: its first line is not a book's opening line."};
  const std::string commitment = *opening->StringField("commitment");

  // With fewer than two lines there is no closing line, and the opening line is never read as one.
  const auto closing = lines.size() < 2 ? std::nullopt : ReadJson(lines.back());
  if (!closing || closing->StringField("book") != "close")
    return {1, "The book is not closed: its seed is not known yet (reveal it first)."};
  std::string seed;
  // Thirty-two seed bytes are 64 hex digits.
  if (!ParseHex(closing->StringField("seed").value_or(""), seed) || seed.size() != 32)
    return {1, "The closing line has no seed of 64 hex digits."};
  // Compared as text, so the commitment must be written exactly as HexOf writes it.
  if (HexOf(Sha256(seed)) != commitment) return {1, "The seed does not hash to the commitment."};

  std::uint64_t last = 0;
  std::size_t count = 0;
  // Only the lines between the opening and the closing line.
  for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
    const auto json = ReadJson(lines[i]);
    const auto command = json ? CommandOf(*json) : std::nullopt;
    if (!command) return {1, "Line " + std::to_string(i + 1) + " is not a command line."};
    // Numbers must strictly rise, but gaps are allowed: 1, 2, 5 passes, while 2, 2 fails.
    if (command->n <= last)
      return {1, "Command " + std::to_string(command->n) +
                     " does not match: its number is out of order."};
    last = command->n;
    if (const std::string why = Mismatch(seed, *command); !why.empty())
      return {1, "Command " + std::to_string(command->n) + " does not match: " + why + "."};
    ++count;
  }
  return {0, std::to_string(count) + " commands, all match"};
}

int RunVerify(const std::filesystem::path &file, std::ostream &out, std::ostream &err) {
  std::ifstream in(file, std::ios::binary);
  std::error_code ec;
  // A directory can open as a stream, so it is checked apart. When errno is unset, EISDIR is
  // reported.
  if (!in || std::filesystem::is_directory(file, ec)) {
    err << ProgramName() << ": cannot read " << file.string() << ": " << std::strerror(errno ? errno : EISDIR)
        << "\n";
    return 2;
  }
  const TVerifyResult result = VerifyBook(in);
  // A read error during the check discards its result.
  if (in.bad()) {
    err << ProgramName() << ": cannot read " << file.string() << "\n";
    return 2;
  }
  (result.code == 2 ? err : out) << result.message << "\n";
  return result.code;
}

}  // namespace tumbler

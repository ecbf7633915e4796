/*
 * Tests dice books: per-target files that commit to the SHA-256 of a seed when opened, hold one
 * JSON line per command that drew dice, and reveal the seed when closed so VerifyBook can replay
 * every command. DiceBookTest builds TDiceBooks on a temporary folder with an injected clock and
 * seed generator. Its Roll drives one command in the bot's order: TBookCommand, dice drawn inside
 * a TDiceScope during DispatchCommands, then Finish. Several instances on one folder stand for
 * restarts and for other processes. Later groups cover the JSON writer and reader, the FAIR words
 * and statistics, the bot with books, and RunTry.
 */
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "game/bookcommands.h"
#include "game/dicebooks.h"
#include "game/fairtexts.h"
#include "game/jsonline.h"
#include "game/mektrabot.h"
#include "game/rules.h"
#include "game/trycommand.h"
#include "game/verifybook.h"
#include "irc/roster.h"
#include "irc/sha256.h"
#include "irc/tirc.h"
#include "platform/clock.h"
#include "platform/eventlog.h"
#include "platform/settings.h"
#include "session/tumblersettings.h"

namespace tumbler {
namespace {

namespace fs = std::filesystem;

// getline splits at '\n' only: a final newline adds no empty line and, as the file is read binary,
// any '\r' stays in its line. A file that cannot be opened gives no lines.
std::vector<std::string> ReadLines(const fs::path &file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Only the permission bits are kept, so 0700 and 0600 compare without the file-type bits. A failed
// stat is reported and yields the zeroed struct's bits.
unsigned Mode(const fs::path &file) {
  struct stat st {};
  EXPECT_EQ(::stat(file.c_str(), &st), 0) << file;
  return st.st_mode & 0777;
}

// A books folder with a clock and a generator the test sets: each new seed
// is 32 bytes of the next letter.
class DiceBookTest : public ::testing::Test {
 protected:
  // Every path of the fixture lies in this folder, so a test cannot run without it.
  void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

  // Each call is a fresh instance on the same folder, as after a restart or in another process.
  // The clock reads now_ at each call, so a test moves time by assigning now_. The generator fills
  // the whole span with one letter and then moves on, so the first seed is 32 bytes of 'a' and the
  // next 'b'. Because it is shared by every instance of the fixture, a book opened by a second
  // instance takes the next letter.
  std::unique_ptr<TDiceBooks> Books() {
    return std::make_unique<TDiceBooks>(
        folder_, [this] { return now_; },
        [this](std::span<std::byte> out) {
          for (std::byte &b : out) b = static_cast<std::byte>(nextSeed_);
          ++nextSeed_;
        });
  }

  // One command for the target through the rules, recorded as the bot does.
  std::uint64_t Roll(TDiceBooks &books, const std::string &target, const std::string &text,
                     bool *opened = nullptr) {
    // The command is bound to the target before any dice; while the scope below lives, the dice
    // the rules draw are the command's, so it must end before Finish.
    TBookCommand command(books, target);
    std::vector<TBotReply> replies;
    {
      const TDiceScope scope(command);
      replies = DispatchCommands("Al", text);
    }
    // Every reply text goes into the entry here, whatever its kind.
    TBookEntry entry;
    entry.nick = "Al";
    entry.text = text;
    for (const auto &r : replies) entry.replies.push_back(r.text);
    // Finish writes the command's line; only then may the replies count as sent.
    command.Finish(entry);
    if (opened != nullptr) *opened = command.Opened();
    // Drew() tells whether the rules drew any dice: if so the result is the command's number in
    // its book, otherwise 0, the value the tests expect for a command without dice.
    return command.Drew() ? command.Book().commands : 0;
  }

  QTemporaryDir dir_;
  fs::path folder_ = fs::path(dir_.path().toStdString()) / "state" / "books";
  std::int64_t now_ = 1797164400;  // 2026-12-13 12:20:00 UTC
  // Letter for the next seed; Books() advances it once per seed drawn.
  char nextSeed_ = 'a';
};

// One book's whole life: no book until dice are drawn, counting across a restart, a close that
// writes the seed, and a new book with the next seed.
TEST_F(DiceBookTest, LifecycleOpenRollRestartRevealReopen) {
  auto books = Books();
  EXPECT_EQ(Roll(*books, "#table", "hello"), 0u);
  EXPECT_FALSE(books->Find("#table")) << "a command without dice opens no book";

  bool opened = false;
  EXPECT_EQ(Roll(*books, "#table", "roll 3d6", &opened), 1u);
  EXPECT_TRUE(opened);
  // Targets that differ only in the case of a-z share one book, so this second command gets 2 and
  // opens nothing.
  EXPECT_EQ(Roll(*books, "#Table", "crit 2", &opened), 2u) << "case of a-z makes no other book";
  EXPECT_FALSE(opened);
  const TBookState first = *books->Find("#table");
  EXPECT_EQ(first.seed, std::string(32, 'a'));
  EXPECT_EQ(first.Commitment(), HexOf(Sha256(std::string(32, 'a'))));
  EXPECT_EQ(UtcTime(first.opened), "2026-12-13 12:20:00 UTC");

  // The seeds are secrets: the folder and every file are the user's alone.
  EXPECT_EQ(Mode(folder_), 0700u);
  for (const auto &entry : fs::directory_iterator(folder_)) {
    // The lock file is left out of the 0600 check; every other file in the folder must be the
    // owner's alone.
    if (entry.path().filename() != ".lock") {
      EXPECT_EQ(Mode(entry.path()), 0600u) << entry.path();
    }
  }

  // The new instance finds the count of 2 from the folder alone, so the next command gets 3.
  books = Books();  // a restart
  EXPECT_EQ(books->Find("#table")->commands, 2u);
  EXPECT_EQ(Roll(*books, "#table", "hit rear", &opened), 3u);
  EXPECT_FALSE(opened);

  now_ += 3600;
  const auto closed = books->Close("#table");
  ASSERT_TRUE(closed);
  EXPECT_EQ(closed->commands, 3u);
  EXPECT_FALSE(books->Find("#table"));
  const auto lines = ReadLines(books->PathOf(first));
  // Five lines: the opening line, three command lines, and the closing line that reveals the seed
  // an hour later.
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines.front(), "{\"book\":\"open\",\"target\":\"#table\",\"commitment\":\"" +
                               first.Commitment() + "\",\"time\":\"2026-12-13 12:20:00 UTC\"}");
  EXPECT_EQ(lines.back(), "{\"book\":\"close\",\"target\":\"#table\",\"commands\":3,\"seed\":\"" +
                              HexOf(first.seed) + "\",\"time\":\"2026-12-13 13:20:00 UTC\"}");
  // The first command line begins with its number, time, nick, a null account, the text and dice
  // whose first die is a d6.
  EXPECT_EQ(lines[1].rfind(
                "{\"n\":1,\"time\":\"2026-12-13 12:20:00 UTC\",\"nick\":\"Al\",\"account\":null,"
                "\"text\":\"roll 3d6\",\"dice\":[[6,",
                0),
            0u)
      << lines[1];

  // After the close the target has no book, so this command opens one with the next seed, 'b', in
  // its own file.
  EXPECT_EQ(Roll(*books, "#table", "roll", &opened), 1u) << "a new book counts from 1";
  EXPECT_TRUE(opened);
  const TBookState second = *books->Find("#table");
  EXPECT_EQ(second.seed, std::string(32, 'b'));
  EXPECT_NE(second.file, first.file);
  std::string whole;
  for (const std::string &line : lines) whole += line + "\n";
  // The first book's lines, fed back with their newlines, must replay to the same dice and
  // replies.
  std::istringstream firstBook(whole);
  EXPECT_EQ(VerifyBook(firstBook).message, "3 commands, all match");
}

// A command's line is its number. Once it is written the reply may have
// left, so the number never comes again, though the process ends at once
// and nothing else (no state file) knows of it; a command cut short before
// its line showed nothing, and its number may come again.
TEST_F(DiceBookTest, ACrashAfterTheLineIsWrittenNeverReusesTheNumber) {
  // The first roll writes the state file; its line is kept to show that no later command changes
  // it.
  auto books = Books();
  EXPECT_EQ(Roll(*books, "nick", "roll"), 1u);
  const std::string state = ReadLines(folder_ / "nick.state").at(0);
  {
    TBookCommand command(*books, "nick");
    std::vector<TBotReply> replies;
    {
      const TDiceScope scope(command);
      replies = DispatchCommands("Al", "roll 2d6");
    }
    TBookEntry entry;
    entry.nick = "Al";
    entry.text = "roll 2d6";
    entry.replies.push_back(replies.at(0).text);
    command.Finish(entry);
    // The process ends here, before the reply is queued.
  }
  // The line of command 2 is in the book, yet the state file still reads as it did after command
  // 1.
  EXPECT_EQ(ReadLines(folder_ / "nick.state").at(0), state) << "no state write per command";
  books = Books();
  // A new instance takes the count from the book's last line, so 2 is known though only the book
  // holds it.
  EXPECT_EQ(books->Find("nick")->commands, 2u);
  {
    TBookCommand command(*books, "nick");
    const TDiceScope scope(command);
    DispatchCommands("Al", "roll 2d6");
    // The number is taken once dice are drawn, before any line: in memory this command is 3.
    EXPECT_EQ(command.Book().commands, 3u);
    // No line: the process ends before the dice were written or shown.
  }
  books = Books();
  // No line held 3, so after a restart that number is given out again.
  EXPECT_EQ(Roll(*books, "nick", "roll"), 3u);
  books->Close("nick");
  // Each book file in the folder, closed here, replays its three written commands.
  for (const auto &entry : fs::directory_iterator(folder_)) {
    if (entry.path().extension() != ".jsonl") continue;
    std::ifstream file(entry.path());
    EXPECT_EQ(VerifyBook(file).message, "3 commands, all match");
  }
}

// The count comes from the book's last line or the state file, whichever
// is further (a state file that counted every command, as older ones did).
TEST_F(DiceBookTest, TheFurtherCountWins) {
  // Two commands give a count of 2 in the book while the state file, written at opening, says 0.
  auto books = Books();
  Roll(*books, "#t", "roll");
  Roll(*books, "#t", "roll");
  books.reset();
  const fs::path state = folder_ / "#t.state";
  std::string line = ReadLines(state).at(0);
  // The state's count is raised to 7 in place; "\"commands\":0" is 12 characters, the length
  // replaced.
  const auto at = line.find("\"commands\":0");
  ASSERT_NE(at, std::string::npos) << line;
  std::ofstream(state, std::ios::trunc) << line.replace(at, 12, "\"commands\":7") << "\n";
  books = Books();
  // The state's 7 is further than the book's 2, so the next command is 8.
  EXPECT_EQ(Roll(*books, "#t", "roll"), 8u);
}

// The running bot's books notice a reveal done by another process at the
// next command: the kernel queued the change when the reveal's write
// returned, so nothing waits.
TEST_F(DiceBookTest, ARevealFromTheCommandLineIsNoticedAtTheNextCommand) {
  // The bot's instance keeps two books, #table at 2 and #other at 1; another instance then reveals
  // #table.
  auto bot = Books();
  EXPECT_EQ(Roll(*bot, "#table", "roll"), 1u);
  EXPECT_EQ(Roll(*bot, "#table", "roll"), 2u);
  Roll(*bot, "#other", "roll");
  const TBookState first = *bot->Find("#table");
  {
    auto cli = Books();
    std::ostringstream out;
    std::ostringstream err;
    // The command-line instance ends with its block, as a separate process would after its reveal.
    ASSERT_EQ(RunBooksCommand({"reveal", "#table"}, *cli, out, err), 0) << err.str();
  }
  bool opened = false;
  // The bot sees that #table was closed elsewhere and opens a fresh book at 1 in a new file.
  EXPECT_EQ(Roll(*bot, "#table", "roll", &opened), 1u);
  EXPECT_TRUE(opened);
  EXPECT_NE(bot->Find("#table")->file, first.file);
  EXPECT_EQ(Roll(*bot, "#other", "roll", &opened), 2u) << "the other target's book stays";
  EXPECT_FALSE(opened);
  std::ifstream in(bot->PathOf(first));
  // The revealed book holds just the bot's two commands and replays them.
  EXPECT_EQ(VerifyBook(in).message, "2 commands, all match");
}

// A caller that watches the folder itself hands the books the names.
TEST_F(DiceBookTest, ACallersWatchCanStandInForTheBooksOwn) {
  // With the watch left to the caller, the books open no descriptor of their own, so WatchFd stays
  // -1 even after a command.
  auto bot = Books();
  bot->WatchFromCaller();
  Roll(*bot, "#table", "roll");
  EXPECT_EQ(bot->WatchFd(), -1);
  // The test's own inotify, non-blocking: its read returns only what is queued, and the close
  // below is done before it.
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, folder_.c_str(), TDiceBooks::kWatchEvents), 0);
  Books()->Close("#table");
  // Events vary in length: each is the fixed header plus len bytes of name, so the walk steps by
  // both. An event with no name is about the watched folder itself and is not passed on.
  alignas(inotify_event) char buffer[4096];
  const ssize_t got = ::read(watch, buffer, sizeof buffer);
  ::close(watch);
  ASSERT_GT(got, 0);
  for (ssize_t at = 0; at < got;) {
    const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
    at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    if (event->len > 0) bot->FileChanged(event->name);
  }
  bool opened = false;
  // Told of the changed file, the books drop the closed book, and this command opens a new one.
  EXPECT_EQ(Roll(*bot, "#table", "roll", &opened), 1u);
  EXPECT_TRUE(opened);
}

// The running bot reads the books folder's changes on the settings store's
// descriptor, one look per received line (the hold) for both; a store that
// does not watch leaves the books their own descriptor. Either way a reveal
// from the command line, and a folder removed and made again, reach the
// next command, and the books' changes never make the settings read again.
TEST_F(DiceBookTest, TheSettingsWatchCanCarryTheBooksFolder) {
  // The settings live in their own folder; its only value is written before either pass.
  const fs::path root = fs::path(dir_.path().toStdString()) / "config";
  TSettingsStore(root).OpenKey(kTumblerKey, true)->WriteString("Nick", "Bot");
  for (const bool watching : {true, false}) {
    SCOPED_TRACE(watching ? "a watching store" : "a store that does not watch");
    // Each pass starts with no books folder, so #other starts at 1 in the second pass too.
    fs::remove_all(folder_);
    TSettingsStore settings(root);
    if (watching) settings.Watch();
    // The settings version taken now must still hold at the end of the pass.
    const std::uint64_t version = settings.Version();
    auto bot = Books();
    bot->WatchWith(settings);
    // Each command runs under a THold, as the bot holds the store for one received line.
    const auto line = [&](const std::string &target, bool *opened = nullptr) {
      const TSettingsStore::THold hold(settings);
      return Roll(*bot, target, "roll", opened);
    };
    EXPECT_EQ(line("#table"), 1u);
    EXPECT_EQ(line("#table"), 2u);
    EXPECT_EQ(line("#other"), 1u);
    // A watching store carries the books folder, so the books have no descriptor; a store that
    // does not watch leaves them their own.
    EXPECT_EQ(bot->WatchFd() >= 0, !watching);
    const TBookState first = *bot->Find("#table");
    {
      auto cli = Books();
      std::ostringstream out, err;
      ASSERT_EQ(RunBooksCommand({"reveal", "#table"}, *cli, out, err), 0) << err.str();
    }
    bool opened = false;
    EXPECT_EQ(line("#table", &opened), 1u);
    EXPECT_TRUE(opened);
    EXPECT_EQ(line("#other", &opened), 2u) << "the other target's book stays";
    EXPECT_FALSE(opened);
    {
      std::ifstream in(bot->PathOf(first));
      EXPECT_EQ(VerifyBook(in).message, "2 commands, all match");
    }

    // Removing the folder takes the books with it; the next command opens a new book and makes the
    // folder again.
    fs::remove_all(folder_);
    EXPECT_EQ(line("#table", &opened), 1u);
    EXPECT_TRUE(opened) << "the folder went with its books";
    EXPECT_EQ(line("#table"), 2u);
    {
      auto cli = Books();
      std::ostringstream out, err;
      ASSERT_EQ(RunBooksCommand({"reveal", "#table"}, *cli, out, err), 0) << err.str();
    }
    EXPECT_EQ(line("#table", &opened), 1u);
    EXPECT_TRUE(opened) << "the folder made again is watched again";
    EXPECT_EQ(bot->WatchFd() >= 0, !watching);
    // No change in the books folder made the settings count as changed.
    EXPECT_EQ(settings.Version(), version);
  }
}

// A reveal from another process that lands between the bot's look at the
// folder and its write: the command's line follows the closing line. The
// bot mends the book at its next command, so the closed book holds every
// reply and still checks.
TEST_F(DiceBookTest, ACommandRacingARevealIsKeptInTheClosedBook) {
  // Command 2 draws its dice, then another instance closes the book before Finish, so the
  // command's line lands after the closing line.
  auto bot = Books();
  Roll(*bot, "#table", "roll");
  const TBookState first = *bot->Find("#table");
  {
    TBookCommand command(*bot, "#table");
    std::vector<TBotReply> replies;
    {
      const TDiceScope scope(command);
      replies = DispatchCommands("Al", "roll 2d6");
    }
    Books()->Close("#table");
    TBookEntry entry;
    entry.nick = "Al";
    entry.text = "roll 2d6";
    entry.replies.push_back(replies.at(0).text);
    command.Finish(entry);
  }
  // The book now ends with command 2's line after the close.
  const auto before = ReadLines(bot->PathOf(first));
  EXPECT_EQ(before.back().rfind("{\"n\":2,", 0), 0u) << before.back();
  bool opened = false;
  // The bot mends the closed book and then opens a fresh one for this command.
  EXPECT_EQ(Roll(*bot, "#table", "roll", &opened), 1u);
  EXPECT_TRUE(opened);
  // Mending keeps the line count: the book now ends with a closing line that counts both commands,
  // so no command line trails it.
  const auto after = ReadLines(bot->PathOf(first));
  ASSERT_EQ(after.size(), before.size());
  EXPECT_EQ(after.back().rfind("{\"book\":\"close\",\"target\":\"#table\",\"commands\":2,", 0), 0u)
      << after.back();
  std::ifstream in(bot->PathOf(first));
  EXPECT_EQ(VerifyBook(in).message, "2 commands, all match");
}

// The books keep the last command's book at hand. A reveal by another
// process between two commands for that target still gets the next one a
// fresh book; one noticed while a command is out never takes its line.
TEST_F(DiceBookTest, TheBookAtHandGoesWithARevealFromElsewhere) {
  // The bot's book for #table is at 2 when another instance closes it; the book the bot keeps at
  // hand must not take the next command.
  auto bot = Books();
  EXPECT_EQ(Roll(*bot, "#table", "roll"), 1u);
  EXPECT_EQ(Roll(*bot, "#table", "roll"), 2u);
  const TBookState first = *bot->Find("#table");
  Books()->Close("#table");
  bool opened = false;
  EXPECT_EQ(Roll(*bot, "#table", "roll", &opened), 1u);
  EXPECT_TRUE(opened);
  const TBookState second = *bot->Find("#table");
  EXPECT_NE(second.file, first.file);

  // This command draws number 2 of the second book; the book is closed elsewhere before the
  // command's line is written.
  TBookCommand command(*bot, "#table");
  {
    const TDiceScope scope(command);
    DispatchCommands("Al", "roll");
  }
  Books()->Close("#table");
  EXPECT_FALSE(bot->Find("#table")) << "the look lets the closed book go";
  TBookEntry entry;
  entry.nick = "Al";
  entry.text = "roll";
  // The command's line is refused rather than written into a book that is already closed.
  EXPECT_THROW(command.Finish(entry), std::runtime_error);
  const struct {
    TBookState book;
    const char *verdict;
  } books[] = {{first, "2 commands, all match"}, {second, "1 commands, all match"}};
  for (const auto &b : books) {
    std::ifstream in(bot->PathOf(b.book));
    EXPECT_EQ(VerifyBook(in).message, b.verdict) << b.book.file;
  }
}

// The time text is worked out once a second from the injected clock, its
// date once a day: each line has the second it was written in, across
// midnight, with the clock stepping back, and before 1970.
TEST_F(DiceBookTest, EachLineHasTheTimeOfItsSecond) {
  // Each case sets the clock relative to the first and writes one command line. The clock steps
  // back and forward past midnight and, at minus the start, to the epoch, so the last three cases
  // are the day before 1970, its last second, and 1970 itself. For example, 42000 seconds after
  // 12:20:00 is 11 hours 40 minutes later, midnight on the 14th.
  auto books = Books();
  const std::int64_t start = now_;
  const struct {
    std::int64_t after;
    const char *time;
  } cases[] = {{0, "2026-12-13 12:20:00 UTC"},
               {0, "2026-12-13 12:20:00 UTC"},
               {1, "2026-12-13 12:20:01 UTC"},
               {2399, "2026-12-13 12:59:59 UTC"},
               {2400, "2026-12-13 13:00:00 UTC"},
               {86400, "2026-12-14 12:20:00 UTC"},
               {-3600, "2026-12-13 11:20:00 UTC"},
               {-3599, "2026-12-13 11:20:01 UTC"},
               {41999, "2026-12-13 23:59:59 UTC"},
               {42000, "2026-12-14 00:00:00 UTC"},
               {86399, "2026-12-14 12:19:59 UTC"},
               {-1797164400 - 86400, "1969-12-31 00:00:00 UTC"},
               {-1797164400 - 1, "1969-12-31 23:59:59 UTC"},
               {-1797164400, "1970-01-01 00:00:00 UTC"}};
  for (const auto &c : cases) {
    now_ = start + c.after;
    Roll(*books, "#table", "roll");
  }
  const auto lines = ReadLines(books->PathOf(*books->Find("#table")));
  // One opening line, then one line per case, as the book is never closed here.
  ASSERT_EQ(lines.size(), 1 + std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto json = ReadJson(lines[i + 1]);
    ASSERT_TRUE(json) << lines[i + 1];
    EXPECT_EQ(json->StringField("time"), cases[i].time) << i;
  }
  // Far beyond the calendar the text is what UtcTime makes of it, whatever the second.
  for (const std::int64_t t : {INT64_MAX - 1, INT64_MAX}) {
    now_ = t;
    Roll(*books, "#table", "roll");
    const auto json = ReadJson(ReadLines(books->PathOf(*books->Find("#table"))).back());
    ASSERT_TRUE(json);
    EXPECT_EQ(json->StringField("time"), UtcTime(t)) << t;
  }
}

// The bot's command line is written straight into the books' buffer; it
// must be the very line of the entry, odd bytes, account and replies too.
TEST_F(DiceBookTest, TheBotsLineIsTheEntrysLine) {
  // Each case is given to Finish in its four-part form: nick, account or none, text and replies.
  // The line it writes must equal the one built here field by field. The texts hold control bytes,
  // a NUL, quotes, backslashes and bytes that are not UTF-8.
  auto books = Books();
  const std::string account = "acc\"t";
  const std::string longAccount = std::string(40, '\\') + "\xf0\x9f\x8e\xb2";
  const struct {
    std::string nick;
    const std::string *account;
    std::string text;
    std::vector<TBotReply> replies;
  } cases[] = {
      {"Al", nullptr, "roll 2d6", {{TBotReply::Kind::Say, "Al has rolled  3,  4."}}},
      {"B\x01o",
       &account,
       "roll 3d6 \"caf\xc3\xa9\" \xe9\x7f",
       {{TBotReply::Kind::Say, "one \\ two"},
        {TBotReply::Kind::StoredKey, "help"},
        {TBotReply::Kind::Say, std::string("nul\0tab\t", 8)}}},
      {"Cy", nullptr, "crit", {}},
      {"D\xc3\xa9"
       "d\xc3\xa9\xe9\xc3",
       &longAccount,
       "roll 2d6 " + std::string(70, 'x') + "\"\x1f\xe2\x82\xac\xe2\x82",
       {{TBotReply::Kind::Say, std::string(300, '\x02')},
        {TBotReply::Kind::Say, "D has rolled  3, and  5 for a total of 8. \"quoted\" \\ end"}}},
  };
  for (const auto &c : cases) {
    TBookCommand command(*books, "#table");
    {
      const TDiceScope scope(command);
      // The dice drawn for "roll 3d6" give the line its dice. The text recorded is the one passed
      // to Finish, not this one.
      DispatchCommands("Al", "roll 3d6");
    }
    command.Finish(c.nick, c.account, c.text, c.replies);
    TBookEntry entry;
    entry.n = command.Book().commands;
    entry.time = now_;
    entry.nick = c.nick;
    if (c.account != nullptr) entry.account = *c.account;
    entry.text = c.text;
    // The expected entry keeps only Say replies, so the StoredKey reply is left out of the line.
    entry.dice = command.Dice();
    for (const TBotReply &reply : c.replies)
      if (reply.kind == TBotReply::Kind::Say) entry.replies.push_back(reply.text);
    // The line field by field, as the book files have always had it.
    std::vector<TJson> dice, replies;
    for (const TDie &die : entry.dice)
      dice.push_back(TJson::Arr({TJson::Num(die.sides), TJson::Num(die.face)}));
    for (const std::string &reply : entry.replies) replies.push_back(TJson::Str(reply));
    const std::string line =
        TJsonLine()
            .Add("n", TJson::Num(static_cast<std::int64_t>(entry.n)))
            .Add("time", TJson::Str(UtcTime(entry.time)))
            .Add("nick", TJson::Str(entry.nick))
            .Add("account", entry.account ? TJson::Str(*entry.account) : TJson())
            .Add("text", TJson::Str(entry.text))
            .Add("dice", TJson::Arr(std::move(dice)))
            .Add("replies", TJson::Arr(std::move(replies)))
            .Text();
    // BookEntryLine and the line written into the file must both match the one built here.
    EXPECT_EQ(BookEntryLine(entry), line);
    EXPECT_EQ(ReadLines(books->PathOf(command.Book())).back(), line) << c.text;
    // Read back, every text is the very bytes it was.
    const auto json = ReadJson(line);
    ASSERT_TRUE(json) << line;
    EXPECT_EQ(json->StringField("nick"), c.nick);
    EXPECT_EQ(json->StringField("text"), c.text);
    if (c.account != nullptr) {
      EXPECT_EQ(json->StringField("account"), *c.account);
    }
    ASSERT_EQ(json->Field("replies")->items.size(), entry.replies.size());
    for (std::size_t i = 0; i < entry.replies.size(); ++i)
      EXPECT_EQ(json->Field("replies")->items[i].text, entry.replies[i]);
  }
}

// One writer per book: a second bot on the same folder gets a clear error
// rather than numbers the first one also gives out.
TEST_F(DiceBookTest, ASecondWriterIsRefused) {
  // Two instances on one folder: once the first has rolled for #table, the second may not take
  // numbers from the same book.
  auto first = Books();
  auto second = Books();
  Roll(*first, "#table", "roll");
  try {
    Roll(*second, "#table", "roll");
    ADD_FAILURE() << "the second writer rolled";
  } catch (const std::runtime_error &e) {
    EXPECT_NE(std::string(e.what()).find("in use by another process"), std::string::npos)
        << e.what();
  }
  // Once the first instance is gone, the second writes and reads the count from the book, so it
  // gets 2.
  first.reset();
  EXPECT_EQ(Roll(*second, "#table", "roll"), 2u);
}

// A line cut short (a power cut) does not swallow the next command's line.
TEST_F(DiceBookTest, ALineCutShortIsNotContinued) {
  // A partial line with no newline is appended, as the last write of a lost process would leave
  // it.
  auto books = Books();
  Roll(*books, "#table", "roll");
  const fs::path file = books->PathOf(*books->Find("#table"));
  books.reset();
  std::ofstream(file, std::ios::app) << "{\"n\":2,\"ti";
  books = Books();
  EXPECT_EQ(Roll(*books, "#table", "roll"), 2u);
  const auto lines = ReadLines(file);
  // The open line, command 1, the partial line left as it was, then command 2 on a line of its
  // own. The partial line counted for nothing, so 2 is given again.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[2], "{\"n\":2,\"ti");
  EXPECT_EQ(lines[3].rfind("{\"n\":2,\"time\":", 0), 0u) << lines[3];
}

// A copy of the state is taken before the close and put back afterwards, as though the process
// ended after the closing line but before the state was removed.
TEST_F(DiceBookTest, ACrashDuringTheCloseNeverDrawsFromTheRevealedSeed) {
  auto books = Books();
  Roll(*books, "#table", "roll");
  const fs::path state = folder_ / "#table.state";
  const fs::path kept = folder_ / "kept";
  fs::copy_file(state, kept);
  const TBookState old = *books->Close("#table");
  // As if the process had ended after the closing line, before the state went.
  fs::rename(kept, state);
  // The closing line wins over the restored state: the book counts as closed and its state file is
  // removed.
  books = Books();
  EXPECT_FALSE(books->Find("#table"));
  EXPECT_FALSE(fs::exists(state));
  bool opened = false;
  // The next command never draws from the revealed seed; it opens a new book.
  EXPECT_EQ(Roll(*books, "#table", "roll", &opened), 1u);
  EXPECT_TRUE(opened);
  std::ifstream in(books->PathOf(old));
  EXPECT_EQ(VerifyBook(in).message, "1 commands, all match");
}

// Only the state file is overwritten, with a seed that cannot be the book's; the book file itself
// is untouched.
TEST_F(DiceBookTest, DamagedStateIsAClearErrorNotANewBook) {
  auto books = Books();
  Roll(*books, "#table", "roll");
  std::ofstream(folder_ / "#table.state") << "{\"target\":\"#table\",\"seed\":\"00\"}\n";
  // Looking the book up throws rather than starting over.
  EXPECT_THROW(books->Find("#table"), std::runtime_error);
  TBookCommand command(*books, "#table");
  const TDiceScope scope(command);
  // A command that draws dice throws too, so no new book silently takes the place of the damaged
  // one.
  EXPECT_THROW(DispatchCommands("Al", "roll"), std::runtime_error);
}

TEST_F(DiceBookTest, LongAndOddTargetsStayInTheFolder) {
  auto books = Books();
  // A 400-byte name, names that climb out of the folder, separators and a control byte, and the
  // names "." and "..".
  const std::string odd[] = {std::string(400, 'x'), "../../escape", "a/b\\c\x01", "..", "."};
  for (const std::string &target : odd) {
    // Each target gets a book of its own at 1, and Find gives back its exact name.
    EXPECT_EQ(Roll(*books, target, "roll"), 1u) << target;
    EXPECT_EQ(books->Find(target)->target, target);
  }
  // No file or folder name reaches 200 bytes, and every regular file lies directly in the books
  // folder.
  for (const auto &entry : fs::recursive_directory_iterator(dir_.path().toStdString())) {
    EXPECT_LT(entry.path().filename().string().size(), 200u);
    if (entry.is_regular_file()) {
      EXPECT_EQ(entry.path().parent_path(), folder_);
    }
  }
  // Five different targets give five books in the list.
  EXPECT_EQ(books->List().size(), std::size(odd));
}

TEST_F(DiceBookTest, TheBooksCommand) {
  auto books = Books();
  // Runs the books command on the fixture's instance; what it printed to out and to err is joined
  // for the check.
  const auto run = [&](std::vector<std::string> args, std::string *printed = nullptr) {
    std::ostringstream out;
    std::ostringstream err;
    const int code = RunBooksCommand(args, *books, out, err);
    if (printed != nullptr) *printed = out.str() + err.str();
    return code;
  };
  std::string printed;
  EXPECT_EQ(run({"list"}, &printed), 0);
  EXPECT_EQ(printed, "No open dice books.\n");
  Roll(*books, "#table", "roll");
  const TBookState book = *books->Find("#table");
  const std::string file = books->PathOf(book).string();
  EXPECT_EQ(run({"list"}, &printed), 0);
  EXPECT_EQ(printed, "#table  1 commands  opened 2026-12-13 12:20:00 UTC  " + file + "\n");
  // "show" finds the book whatever the case of its name; the expected text is built from the
  // book's own target.
  EXPECT_EQ(run({"show", "#TABLE"}, &printed), 0);
  EXPECT_EQ(printed, BookStateText("#table", book) + "\nBook file: " + file + "\n");
  EXPECT_EQ(run({"reveal", "#table"}, &printed), 0);
  EXPECT_EQ(printed, BookClosedText("#table", book) + "\nBook file: " + file + "\n");
  // A second reveal finds no book and exits with 1; an unknown target for "show" does too.
  EXPECT_EQ(run({"reveal", "#table"}, &printed), 1);
  EXPECT_EQ(printed, "tumbler: no open dice book for #table\n");
  EXPECT_EQ(run({"show", "#none"}), 1);
  // Wrong use exits with 2: no words, an unknown word, "show" with no target, and "list" with an
  // argument.
  for (const auto &bad :
       std::vector<std::vector<std::string>>{{}, {"open"}, {"show"}, {"list", "x"}})
    EXPECT_EQ(run(bad), 2);
  std::ifstream in(file);
  EXPECT_EQ(VerifyBook(in).message, "1 commands, all match");
}

// A closed book from a few commands, and copies with one thing changed.
class VerifyTest : public DiceBookTest {
 protected:
  // Five commands on #t, then a close, so lines_ holds seven lines: the opening line at 0,
  // commands 1 to 5 at 1 to 5, and the close with its seed at 6.
  void SetUp() override {
    DiceBookTest::SetUp();
    auto books = Books();
    for (const char *text : {"roll 3d6", "crit 2", "hit rear", "roll 2*2d10+1", "missile 20"})
      Roll(*books, "#t", text);
    const TBookState book = *books->Find("#t");
    books->Close("#t");
    lines_ = ReadLines(books->PathOf(book));
  }

  // The lines are joined with newlines, as a file would hold them.
  TVerifyResult Verify(const std::vector<std::string> &lines) {
    std::string text;
    for (const auto &line : lines) text += line + "\n";
    std::istringstream in(text);
    return VerifyBook(in);
  }

  // The lines with one field of line i changed.
  std::vector<std::string> Changed(std::size_t i, const std::function<void(TJson &)> &change) {
    auto lines = lines_;
    TJson json = *ReadJson(lines[i]);
    change(json);
    lines[i] = WriteJson(json);
    return lines;
  }

  std::vector<std::string> lines_;
};

TEST_F(VerifyTest, AClosedBookPasses) {
  EXPECT_EQ(Verify(lines_).code, 0) << Verify(lines_).message;
}

TEST_F(VerifyTest, EachTamperingIsNamed) {
  const struct {
    const char *what;
    std::vector<std::string> lines;
    int code;
    std::string start;
  } cases[] = {
      {"as written", lines_, 0, "5 commands, all match"},
      {"a die changed", Changed(2, [](TJson &j) { j.fields["dice"].items[1].items[1].number = 3; }),
       1, "Command 2 does not match: the book has the dice d6:"},
      {"a reply changed", Changed(4, [](TJson &j) { j.fields["replies"].items[0].text += "!"; }), 1,
       "Command 4 does not match: reply 1 is \""},
      {"a reply dropped", Changed(1, [](TJson &j) { j.fields["replies"].items.clear(); }), 1,
       "Command 1 does not match: the rules give a reply the book lacks: \""},
      {"the text changed", Changed(3, [](TJson &j) { j.fields["text"].text = "hit left"; }), 1,
       "Command 3 does not match: reply 1 is \""},
      {"a wrong seed", Changed(6, [](TJson &j) { j.fields["seed"].text = std::string(64, '0'); }),
       1, "The seed does not hash to the commitment."},
      {"not closed", std::vector<std::string>(lines_.begin(), lines_.end() - 1), 1,
       "The book is not closed: its seed is not known yet (reveal it first)."},
      {"numbers swapped", Changed(2, [](TJson &j) { j.fields["n"].number = 1; }), 1,
       "Command 1 does not match: its number is out of order."},
      {"a damaged line", Changed(5, [](TJson &j) { j.fields.erase("dice"); }), 1,
       "Line 6 is not a command line."},
      {"no book", {"hello"}, 2, "This is not a dice book"},
      {"empty", {}, 2, "This is not a dice book"},
  };
  // Messages are compared by their start, as rfind at position 0.
  for (const auto &c : cases) {
    const TVerifyResult r = Verify(c.lines);
    EXPECT_EQ(r.code, c.code) << c.what << ": " << r.message;
    EXPECT_EQ(r.message.rfind(c.start, 0), 0u) << c.what << ": " << r.message;
  }
  // Flipping one die to another face: only the changed one differs.
  const TJson die = ReadJson(lines_[2])->fields.at("dice").items[1];
  if (die.items[1].number != 3) {
    EXPECT_NE(Verify(cases[1].lines).message.find("d6:3"), std::string::npos);
  }
}

TEST_F(VerifyTest, TheCommandLineReadsTheFile) {
  const fs::path file = fs::path(dir_.path().toStdString()) / "book.jsonl";
  {
    std::ofstream out(file, std::ios::binary);
    for (const auto &line : lines_) out << line << "\n";
  }
  std::ostringstream out;
  std::ostringstream err;
  // A readable book exits with 0 and prints its verdict with a newline.
  EXPECT_EQ(RunVerify(file, out, err), 0);
  EXPECT_EQ(out.str(), "5 commands, all match\n");
  // A missing file and a folder both exit with 2; out and err are shared across these calls, so
  // err holds the reason for either.
  EXPECT_EQ(RunVerify(file.string() + ".missing", out, err), 2);
  EXPECT_EQ(RunVerify(dir_.path().toStdString(), out, err), 2);
  EXPECT_NE(err.str().find("cannot read"), std::string::npos);
}

// Every text, including NULs, control bytes and bytes that are not valid UTF-8, reads back as the
// same bytes, and the written form has no byte below 0x20.
TEST(Json, BytesRoundTrip) {
  const std::string texts[] = {"plain",
                               "quote \" and \\ back",
                               std::string("nul\0\x01\x1f\x7f", 8),
                               "caf\xc3\xa9 \xe2\x82\xac",
                               "latin \xe9 alone",
                               "\xc3",
                               "\xed\xa0\x80 surrogate",
                               "\xf4\x90\x80\x80 too high"};
  for (const std::string &t : texts) {
    const std::string line = WriteJson(TJson::Str(t));
    for (char c : line) EXPECT_GE(static_cast<unsigned char>(c), 0x20) << line;
    const auto back = ReadJson(line);
    ASSERT_TRUE(back) << line;
    EXPECT_EQ(back->text, t);
  }
  EXPECT_EQ(WriteJson(TJson::Str("caf\xc3\xa9\xe9")), "\"caf\xc3\xa9\\u00e9\"");
  for (const char *bad :
       {"", "{", "[1,]", "\"\\u0100\"", "{\"a\":1}x", "\"open", "[[[[[[[[[[[[1]]]]]]]]]]]]", "01x"})
    EXPECT_FALSE(ReadJson(bad)) << bad;
  // Spaces around values, negative numbers, true, false, null and mixed arrays all read.
  const auto obj =
      ReadJson(" {\"n\": -12, \"ok\": true, \"no\": false, \"z\": null, \"a\": [1, \"x\"]} ");
  ASSERT_TRUE(obj);
  EXPECT_EQ(obj->NumberField("n"), -12);
  EXPECT_TRUE(obj->Field("ok")->flag);
  EXPECT_FALSE(obj->Field("no")->flag);
  EXPECT_EQ(obj->Field("a")->items.size(), 2u);
}

// Book files stay byte for byte as they were: what is escaped, and how.
TEST(Json, EscapesOnlyWhatNeedsIt) {
  const struct {
    std::string text;
    const char *written;
  } cases[] = {{"", "\"\""},
               {"plain text, 100% (ok)", "\"plain text, 100% (ok)\""},
               {"a\"b\\c", "\"a\\\"b\\\\c\""},
               {std::string("\0\x01\n\x1f \x7f", 6), "\"\\u0000\\u0001\\u000a\\u001f \\u007f\""},
               {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb2",
                "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb2\""},
               {"\xe9t\xc3", "\"\\u00e9t\\u00c3\""},
               {"\xc0\x80\xed\xa0\x80", "\"\\u00c0\\u0080\\u00ed\\u00a0\\u0080\""},
               {"\xe2\x82", "\"\\u00e2\\u0082\""}};
  for (const auto &c : cases) {
    EXPECT_EQ(WriteJson(TJson::Str(c.text)), c.written) << c.written;
    // AppendJsonString adds the same bytes after what the string already holds.
    std::string appended = "x";
    AppendJsonString(appended, c.text);
    EXPECT_EQ(appended, "x" + std::string(c.written));
  }
  // Decimal with a minus sign only when negative; INT64_MIN is written whole.
  std::string numbers;
  for (const std::int64_t n :
       {INT64_C(0), INT64_C(9), INT64_C(10), INT64_C(-1), INT64_C(-7), INT64_MAX, INT64_MIN}) {
    AppendJsonNumber(numbers, n);
    numbers += ' ';
  }
  EXPECT_EQ(numbers, "0 9 10 -1 -7 9223372036854775807 -9223372036854775808 ");
}

// Plain runs are scanned a word at a time: every byte, at every place of a
// long run, must still be caught.
TEST(Json, EveryByteAtEveryPlaceOfARun) {
  static constexpr char kHex[] = "0123456789abcdef";
  // Each of the 256 byte values, alone in a run of 20 'a's, at every place 0 to 19.
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    std::string alone;
    if (b >= 0x20 && b < 0x7F && c != '"' && c != '\\') {
      alone = std::string(1, c);
    } else if (c == '"' || c == '\\') {
      alone = std::string("\\") + c;
    } else {
      alone = std::string("\\u00") + kHex[b >> 4] + kHex[b & 15];
    }
    for (std::size_t at = 0; at < 20; ++at) {
      std::string text(20, 'a');
      text[at] = c;
      std::string want = "\"" + text.substr(0, at) + alone + text.substr(at + 1) + "\"";
      EXPECT_EQ(WriteJson(TJson::Str(text)), want) << b << " at " << at;
    }
  }
}

// The same texts wherever they stand against the eight-byte steps of the
// plain runs, written into exactly the room promised: nothing past it.
TEST(Json, TrickyTextsAtEveryOffsetStayInTheirRoom) {
  // Each text stands after 0 to 17 'a's, which puts it at every offset against the eight-byte
  // steps, and before 0, 1 or 9 'b's. The same result is expected from WriteJson, AppendJsonString
  // and WriteJsonString.
  const struct {
    std::string text;
    std::string written;
  } cases[] = {
      {"\"", "\\\""},
      {"\\\\", "\\\\\\\\"},
      {std::string("\0", 1), "\\u0000"},
      {"\t\r\n\x1b", "\\u0009\\u000d\\u000a\\u001b"},
      {"\x7f\x80\xff", "\\u007f\\u0080\\u00ff"},
      {"\xc3\xa9", "\xc3\xa9"},
      {"\xe2\x82\xac", "\xe2\x82\xac"},
      {"\xf0\x9f\x8e\xb2", "\xf0\x9f\x8e\xb2"},
      {"\xe2\x82\"", "\\u00e2\\u0082\\\""},
      {"\xc3\xc3\xa9", "\\u00c3\xc3\xa9"},
      {"\xf4\x90\x80\x80", "\\u00f4\\u0090\\u0080\\u0080"},
      {"\xed\xa0\x80", "\\u00ed\\u00a0\\u0080"},
      {"\xc1\xbf", "\\u00c1\\u00bf"},
      {std::string(9, '\x01'),
       [] {
         std::string all;
         for (int i = 0; i < 9; ++i) all += "\\u0001";
         return all;
       }()},
  };
  // The filler byte for the room; every byte past the promised room must still hold it.
  constexpr char kGuard = '\x5a';
  for (const auto &c : cases) {
    for (std::size_t before = 0; before < 18; ++before) {
      for (const std::size_t after : {std::size_t{0}, std::size_t{1}, std::size_t{9}}) {
        const std::string text = std::string(before, 'a') + c.text + std::string(after, 'b');
        const std::string want =
            "\"" + std::string(before, 'a') + c.written + std::string(after, 'b') + "\"";
        const std::string where = c.written + " after " + std::to_string(before);
        EXPECT_EQ(WriteJson(TJson::Str(text)), want) << where;
        std::string appended = "{";
        AppendJsonString(appended, text);
        EXPECT_EQ(appended, "{" + want) << where;
        // The room is what JsonStringRoom promises for the text's length, plus 16 guard bytes. For
        // nine 0x01 bytes alone, the output is nine six-byte escapes plus two quotes, 56 bytes,
        // and all of it must fit the room.
        std::string room(JsonStringRoom(text.size()) + 16, kGuard);
        // The end pointer gives the written length, quotes included.
        const char *end = WriteJsonString(room.data(), text);
        EXPECT_EQ(std::string_view(room.data(), static_cast<std::size_t>(end - room.data())), want)
            << where;
        EXPECT_EQ(room.substr(JsonStringRoom(text.size())), std::string(16, kGuard)) << where;
        const auto back = ReadJson(want);
        ASSERT_TRUE(back) << where;
        EXPECT_EQ(back->text, text) << where;
      }
    }
  }
}

// The words match in any case, with spaces before, after and between them. A tab, another word or
// an extra word after a known phrase gives None.
TEST(FairTexts, CommandWords) {
  const struct {
    const char *text;
    TFairWord word;
  } cases[] = {{"FAIR", TFairWord::State},
               {"fair", TFairWord::State},
               {"  Fair  ", TFairWord::State},
               {"FAIR REVEAL", TFairWord::Reveal},
               {"fair  reveal ", TFairWord::Reveal},
               {"FAIR STATS", TFairWord::Stats},
               {"FAIR STATS now", TFairWord::None},
               {"FAIRY", TFairWord::None},
               {"FAIR PLAY", TFairWord::None},
               {"roll FAIR", TFairWord::None},
               {"F", TFairWord::None},
               {"   ", TFairWord::None},
               {"   fAiR\tSTATS", TFairWord::None},
               {"   fAiR   sTaTs   ", TFairWord::Stats},
               {"\tFAIR", TFairWord::None},
               {"", TFairWord::None}};
  for (const auto &c : cases) EXPECT_EQ(FairWordOf(c.text), c.word) << c.text;
  // No game command answers a FAIR message.
  for (const char *text : {"FAIR", "FAIR REVEAL", "FAIR STATS"})
    EXPECT_TRUE(DispatchCommands("Al", text).empty());
}

// The p values are those of chi-square with five degrees of freedom, the six faces less one, held
// to a relative 1e-4. 11.0705 and 15.0863 give 0.05 and 0.01.
TEST(FairTexts, ChiSquareAndItsPValue) {
  const struct {
    double x;
    double p;
  } cases[] = {{0, 1},          {0.42, 0.99476}, {1.145, 0.95},
               {11.0705, 0.05}, {15.0863, 0.01}, {40, 1.4934e-7}};
  for (const auto &c : cases) EXPECT_NEAR(ChiSquareP5(c.x), c.p, c.p * 1e-4) << c.x;
  // For 412 dice the mean per face is 68.67; the squared deviations add to 15.33, and 15.33 /
  // 68.67 = 0.22.
  EXPECT_EQ(
      BookStatsText("#table", {70, 66, 71, 68, 69, 68}),
      "Dice book for #table: 412 d6: 1:70 2:66 3:71 4:68 5:69 6:68, chi-square 0.22, p 1.00.");
  // Twelve dice give 2 per face: (8² + 4 × 2² + 0²) / 2 = 40.
  EXPECT_EQ(BookStatsText("#table", {10, 0, 0, 0, 0, 2}),
            "Dice book for #table: 12 d6: 1:10 2:0 3:0 4:0 5:0 6:2, chi-square 40.00, p 0.00.");
  // With no dice the statistic is 0 and p is 1.
  EXPECT_EQ(BookStatsText("al", {}),
            "Dice book for al: 0 d6: 1:0 2:0 3:0 4:0 5:0 6:0, chi-square 0.00, p 1.00.");
}

// The bot with books, on a real command interface.
class BookBotTest : public DiceBookTest {
 protected:
  // Logging is off, and the fixture's own books, in the temporary folder, serve the bot.
  void SetUp() override {
    DiceBookTest::SetUp();
    auto key = store_.OpenKey(kTumblerKey, true);
    key->WriteInteger("CharNumber", 400);
    key->WriteBool("Log", false);
    bot_.UseDiceBooks(books_.get());
  }

  // The queue is cleared first, so the result holds only what this one text made the bot send.
  std::vector<std::string> Lines(const std::string &prefix, const std::string &text,
                                 const std::string &target = "#table") {
    queue_.clear();
    bot_.OnText(irc_, prefix, target, text);
    return queue_.Lines();
  }

  // The commitment a book opened with 32 bytes of that letter shows.
  std::string Commitment(char seed) { return HexOf(Sha256(std::string(32, seed))); }

  // Members are built in the order declared: irc_ takes the queue, store, log and clock above it.
  TSettingsStore store_{dir_.path().toStdString()};
  TEventLog log_{store_, dir_.path().toStdString()};
  TFixedClock clock_;
  TQueue queue_;
  TIRC irc_{queue_, {}, 0, store_, log_, clock_};
  TMektraBot bot_{clock_};
  std::unique_ptr<TDiceBooks> books_ = Books();
};

TEST_F(BookBotTest, TheNoticeComesBeforeTheFirstRollAndTheDiceAreTheBooks) {
  // A command without dice answers with one line and opens no book.
  EXPECT_TRUE(Lines("Al!a@h", "#help").size() == 1) << "no dice, no book";
  const auto lines = Lines("Al!a@h", "roll 2d6");
  // The same seed and command number 1, in a scope of their own, give the same roll, so the bot's
  // dice are the book's.
  TBookDice dice(std::string(32, 'a'), 1);
  std::string roll;
  {
    const TDiceScope scope(dice);
    roll = RollDice("Al", 6, 2, 0);
  }
  EXPECT_EQ(lines,
            (std::vector<std::string>{"NOTICE #table :Dice book for #table opened: commitment " +
                                          Commitment('a') + ". Type FAIR for its state.",
                                      "PRIVMSG #table :" + roll}));
  // With the book open, a roll is one line and no notice.
  EXPECT_EQ(Lines("Al!a@h", "roll").size(), 1u);
  EXPECT_EQ(Lines("Al!a@h", "fair"),
            std::vector<std::string>{"PRIVMSG #table :Dice book for #table: commitment " +
                                     Commitment('a') +
                                     ", 2 commands so far, opened 2026-12-13 12:20:00 UTC."});
  // Two commands drew two d6 each, so the stats count 4 d6.
  const auto stats = Lines("Al!a@h", "FAIR STATS");
  ASSERT_EQ(stats.size(), 1u);
  EXPECT_EQ(stats[0].rfind("PRIVMSG #table :Dice book for #table: 4 d6: 1:", 0), 0u) << stats[0];
  // A private roll has a book of its own, under the nick.
  const auto privately = Lines("Bo!b@h", "roll", "Bo");
  ASSERT_EQ(privately.size(), 2u);
  EXPECT_EQ(privately[0], "NOTICE Bo :Dice book for Bo opened: commitment " + Commitment('b') +
                              ". Type FAIR for its state.");
}

TEST_F(BookBotTest, RevealClosesAndOpensANewBook) {
  Lines("Al!a@h", "roll");
  Lines("Al!a@h", "crit");
  // The close shows the seed; a new book opens at once with its notice and the next seed.
  EXPECT_EQ(Lines("Al!a@h", "FAIR REVEAL"),
            (std::vector<std::string>{
                "PRIVMSG #table :Dice book for #table closed after 2 commands: seed " +
                    HexOf(std::string(32, 'a')) + ". Check it with `tumbler verify`.",
                "NOTICE #table :Dice book for #table opened: commitment " + Commitment('b') +
                    ". Type FAIR for its state."}));
  // The new book is open with no commands yet.
  EXPECT_EQ(books_->Find("#table")->commands, 0u);
  const auto roll = Lines("Al!a@h", "roll");
  ASSERT_EQ(roll.size(), 1u) << "the new book's notice went out already";
}

TEST_F(BookBotTest, OthersAreRefusedOnceAMinute) {
  // Returning no text allows the reveal; any text is the refusal sent to the nick.
  bot_.RevealRefusal = [](const std::string &prefix,
                          const std::string &) -> std::optional<std::string> {
    if (prefix.rfind("Op!", 0) == 0) return std::nullopt;
    return "Only an owner or a channel operator may reveal the dice book.";
  };
  Lines("Al!a@h", "roll");
  const std::vector<std::string> refusal = {
      "NOTICE Al :Only an owner or a channel operator may reveal the dice book."};
  EXPECT_EQ(Lines("Al!a@h", "fair reveal"), refusal);
  clock_.Advance(59999);
  // Within the same minute the same nick, in any case, gets no second refusal; another nick gets
  // its own.
  EXPECT_TRUE(Lines("AL!a@h", "fair reveal").empty());
  EXPECT_EQ(Lines("Bo!b@h", "fair reveal").size(), 1u);
  // At 60000 the minute is over and the refusal comes again.
  clock_.Advance(1);
  EXPECT_EQ(Lines("Al!a@h", "fair reveal"), refusal);
  EXPECT_EQ(books_->Find("#table")->commands, 1u) << "the book stays open";
  // An allowed reveal sends the closing line and the new book's notice.
  EXPECT_EQ(Lines("Op!o@h", "fair reveal").size(), 2u);
}

// With the session's roster attached, revealing follows the rule of LEAVE:
// an operator of the channel or an owner; a private book is its owner's.
TEST_F(BookBotTest, RevealingTakesAnOperatorOrAnOwner) {
  TRoster roster;
  // PREFIX maps @ to o; the names reply marks Op as an operator of #table, while Al holds no mode.
  roster.Feed({}, "irc.test", "005", {"Bot", "PREFIX=(ov)@+", "are supported"}, "Bot");
  roster.Feed({}, "Bot!b@h", "JOIN", {"#table"}, "Bot");
  roster.Feed({}, "irc.test", "353", {"Bot", "=", "#table", "Bot @Op Al"}, "Bot");
  irc_.Roster = &roster;
  Lines("Al!a@h", "roll");
  EXPECT_EQ(Lines("Al!a@h", "fair reveal"),
            std::vector<std::string>{"NOTICE Al :Only an operator of #table or an owner can reveal its dice book."});
  EXPECT_EQ(books_->Find("#table")->commands, 1u) << "the book stays open";
  // An owner mask matching Al's prefix allows the reveal.
  store_.OpenKey(kTumblerKey, true)->WriteString("Owners", "*!a@h");
  EXPECT_EQ(Lines("Al!a@h", "fair reveal").size(), 2u) << "an owner";
  Lines("Al!a@h", "roll");
  store_.OpenKey(kTumblerKey, true)->WriteString("Owners", "");
  // With no owners, the operator may still reveal.
  EXPECT_EQ(Lines("Op!o@h", "fair reveal").size(), 2u) << "the channel's operator";
  Lines("Al!a@h", "roll", "Al");
  EXPECT_EQ(Lines("Al!a@h", "fair reveal", "Al").size(), 2u) << "a private book";
  // The pointer to the local roster is cleared before the roster goes at the end of the test.
  irc_.Roster = nullptr;
}

// No reply goes out that its book does not hold.
TEST_F(BookBotTest, ABookThatCannotBeWrittenAnswersNothing) {
  // A plain file stands where the books' parent folder would be, so no book can be made beneath
  // it.
  const fs::path blocker = fs::path(dir_.path().toStdString()) / "blocker";
  std::ofstream(blocker) << "a file where the folder would go\n";
  TDiceBooks books(blocker / "books", [] { return 0; });
  bot_.UseDiceBooks(&books);
  queue_.clear();
  // The roll throws and nothing is queued, not even the roll itself.
  EXPECT_THROW(bot_.OnText(irc_, "Al!a@h", "#table", "roll"), std::runtime_error);
  EXPECT_TRUE(queue_.Lines().empty());
  EXPECT_EQ(Lines("Al!a@h", "#help").size(), 1u) << "commands without dice still answer";
}

// A fixed seed given in hex; RunTry shows what command 1 of that book would reply, and a second
// run shows the same line.
TEST(TryBook, DiceOfCommandOneOfTheBook) {
  QTemporaryDir dir;
  const TSettingsStore store(dir.path().toStdString());
  std::string seed;
  ASSERT_TRUE(ParseHex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", seed));
  std::ostringstream out;
  std::ostringstream err;
  ASSERT_EQ(RunTry("roll 10d6", store, out, err, std::nullopt, seed), 0);
  // Faces 1 4 5 3 4 4 2 2 4 4 worked out from the definition.
  EXPECT_EQ(out.str(),
            "PRIVMSG #mechbay_4 :you has rolled  1,  4,  5,  3,  4,  4,  2,  2,  4, and  4 for a "
            "total of 33.\n");
  std::ostringstream again;
  RunTry("roll 10d6", store, again, err, std::nullopt, seed);
  EXPECT_EQ(again.str(), out.str());
}

}  // namespace
}  // namespace tumbler

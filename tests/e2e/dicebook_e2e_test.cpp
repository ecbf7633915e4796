/*
 * End-to-end test of a channel's dice book against a real server. It makes the bot join and change
 * its nick, issues three commands, queries and reveals the book, then runs `tumbler verify` on the
 * book file and on a tampered copy. The commitment captured from the opening notice ties the
 * channel replies to the book file found on disk.
 */
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "e2e/harness.h"

namespace tumbler::testing {
namespace {

using namespace std::chrono_literals;

// Against a real server: the book's notice before the first roll, FAIR,
// FAIR STATS and FAIR REVEAL answered, and the revealed book checks out
// with `tumbler verify` while a tampered copy does not.
TEST_F(EndToEnd, ADiceBookIsCommittedRevealedAndVerified) {
  ASSERT_TRUE(Prepare());
  ASSERT_TRUE(StartBot());
  auto alice = Register("alice");
  ASSERT_TRUE(alice->Connected());
  alice->Send("JOIN #mechbay_4");
  // The bot registers and joins on its own schedule, hence the long wait.
  ASSERT_TRUE(alice->WaitFor(":Bot-off![^ ]* JOIN :?#mechbay_4", 60s));
  alice->Send("PRIVMSG #mechbay_4 :Uvl Ap");
  ASSERT_TRUE(alice->WaitFor(":Bot-off![^ ]* NICK :?RX-2207", 20s));

  const std::string bot = ":RX-2207![^ ]* ";
  alice->Send("PRIVMSG #mechbay_4 :ROLL 2d6");
  // The pattern accepts either the book's notice or the first roll reply, whichever comes first;
  // group 2 is the commitment, empty when the roll came first.
  auto m = alice->WaitFor(
      bot +
          "(NOTICE #mechbay_4 :Dice book for #mechbay_4 opened: commitment ([0-9a-f]{64})\\. "
          "Type FAIR for its state\\.|PRIVMSG #mechbay_4 :alice has rolled)",
      20s);
  ASSERT_TRUE(m) << alice->Recent();
  const std::string commitment = (*m)[2];
  ASSERT_FALSE(commitment.empty()) << "the roll came before the book's notice";
  // The roll reply must still arrive after the notice.
  ASSERT_TRUE(alice->WaitFor(bot + "PRIVMSG #mechbay_4 :alice has rolled", 20s));
  alice->Send("PRIVMSG #mechbay_4 :CRIT 2");
  ASSERT_TRUE(alice->WaitFor(bot + "PRIVMSG #mechbay_4 :alice", 20s));
  alice->Send("PRIVMSG #mechbay_4 :HIT rear");
  ASSERT_TRUE(alice->WaitFor(bot + "PRIVMSG #mechbay_4 :alice", 20s));

  alice->Send("PRIVMSG #mechbay_4 :FAIR");
  // ROLL, CRIT and HIT make three commands, so FAIR reports 3 with the same commitment.
  ASSERT_TRUE(alice->WaitFor(
      bot + "PRIVMSG #mechbay_4 :Dice book for #mechbay_4: commitment " + commitment +
          ", 3 commands so far, opened [0-9]{4}-[0-9]{2}-[0-9]{2} [0-9:]{8} UTC\\.",
      20s))
      << alice->Recent();
  alice->Send("PRIVMSG #mechbay_4 :FAIR STATS");
  ASSERT_TRUE(alice->WaitFor(
      bot + "PRIVMSG #mechbay_4 :Dice book for #mechbay_4: [0-9]+ d6: 1:[0-9]+ 2:[0-9]+ "
            "3:[0-9]+ 4:[0-9]+ 5:[0-9]+ 6:[0-9]+, chi-square [0-9.]+, p [0-9.]+\\.",
      20s))
      << alice->Recent();
  alice->Send("PRIVMSG #mechbay_4 :FAIR REVEAL");
  m = alice->WaitFor(
      bot +
          "PRIVMSG #mechbay_4 :Dice book for #mechbay_4 closed after 3 commands: seed "
          "([0-9a-f]{64})\\. Check it with `tumbler verify`\\.",
      20s);
  ASSERT_TRUE(m) << alice->Recent();
  // Revealing closes the book, and a new one opens at once with a fresh commitment.
  m = alice->WaitFor(
      bot + "NOTICE #mechbay_4 :Dice book for #mechbay_4 opened: commitment ([0-9a-f]{64})", 20s);
  ASSERT_TRUE(m) << alice->Recent();
  EXPECT_NE((*m)[1], commitment);

  // The closed book is the file holding the first commitment.
  const std::filesystem::path books = dir.path().toStdString() + "/.local/state/tumbler/books";
  // The book file's name holds the first 8 hex characters of its commitment, which is how the
  // closed book is found.
  std::filesystem::path file;
  for (const auto &entry : std::filesystem::directory_iterator(books))
    if (entry.path().filename().string().find(commitment.substr(0, 8)) != std::string::npos)
      file = entry.path();
  ASSERT_FALSE(file.empty());
  QByteArray out;
  EXPECT_EQ(Tumbler({"verify", QString::fromStdString(file.string())}, {}, &out), 0);
  EXPECT_EQ(out.toStdString(), "3 commands, all match\n");

  // One reply changed in a copy.
  std::ifstream in(file, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto at = text.find("has rolled");
  ASSERT_NE(at, std::string::npos);
  // Both strings are 10 characters long, so the copy keeps its layout and only the reply text
  // differs; verify must exit 1 and name command 1, reply 1.
  text.replace(at, 10, "has ROLLED");
  const std::filesystem::path copy = dir.path().toStdString() + "/tampered.jsonl";
  std::ofstream(copy, std::ios::binary) << text;
  EXPECT_EQ(Tumbler({"verify", QString::fromStdString(copy.string())}, {}, &out), 1);
  EXPECT_EQ(out.toStdString().rfind("Command 1 does not match: reply 1 is \"alice has ROLLED", 0),
            0u)
      << out.toStdString();

  StopBot();
}

}  // namespace
}  // namespace tumbler::testing

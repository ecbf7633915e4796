/*
 * Checks the owners subcommand and the "set" checks for Owners, Invites and MaxChannels. The exit
 * code is 0 on success, 1 when a remove finds nothing, and 2 on a refused value or bad usage, with
 * nothing stored.
 */
#include <gtest/gtest.h>

#include "support/settingscommandfixture.h"

namespace tumbler::testing {
namespace {

class OwnersCommand : public SettingsCommandFixture {
 protected:
  // Both streams are emptied first, so they hold only this run's output.
  int Owners(const Args &args) {
    out.str("");
    err.str("");
    return RunOwnersCommand(args, store, out, err);
  }
};

TEST_F(OwnersCommand, AddListRemove) {
  EXPECT_EQ(Owners({"list"}), 0);
  EXPECT_EQ(out.str(), "No owners: only channel operators can make the bot leave.\n");
  EXPECT_EQ(Owners({"add", "account:kiv"}), 0);
  EXPECT_EQ(Owners({"add", "*!*@home.example"}), 0);
  // Entries compare case-blind, so this adds nothing. The stored list stays space-separated in the
  // order added.
  EXPECT_EQ(Owners({"add", "ACCOUNT:KIV"}), 0);  // there already
  EXPECT_EQ(Key().ReadString("Owners"), "account:kiv *!*@home.example");
  EXPECT_EQ(Owners({"list"}), 0);
  EXPECT_EQ(out.str(), "account:kiv\n*!*@home.example\n");
  EXPECT_EQ(Run({"show"}), 0);
  EXPECT_NE(out.str().find("Owners=account:kiv *!*@home.example\nInvites=anyone\nMaxChannels=10\n"), std::string::npos);
  EXPECT_EQ(Owners({"remove", "account:kiv"}), 0);
  EXPECT_EQ(Owners({"remove", "account:kiv"}), 1);
  EXPECT_EQ(Key().ReadString("Owners"), "*!*@home.example");
}

TEST_F(OwnersCommand, EntriesThatCannotMatchAndBadValuesAreRefusedWithTwo) {
  // Refused are an empty entry, a bare word, a user@host with no nick part and an empty account,
  // as well as a missing entry, an unknown verb and no arguments.
  for (const Args &args : {Args{"add", ""}, Args{"add", "kiv"}, Args{"add", "kiv@host"}, Args{"add", "account:"},
                           Args{"add"}, Args{"drop", "x"}, Args{}}) {
    EXPECT_EQ(Owners(args), 2) << (args.size() > 1 ? args[1] : "");
    EXPECT_FALSE(err.str().empty());
  }
  EXPECT_FALSE(store.KeyExists(kTumblerKey));
  EXPECT_EQ(Run({"set", "Owners", "account:kiv kiv"}), 2);
  EXPECT_EQ(Run({"set", "Invites", "everyone"}), 2);
  EXPECT_EQ(Run({"set", "MaxChannels", "101"}), 2);
  EXPECT_FALSE(store.KeyExists(kTumblerKey));
  EXPECT_EQ(Run({"set", "Invites", "owners"}), 0);
  EXPECT_EQ(Run({"set", "MaxChannels", "3"}), 0);
  EXPECT_EQ(Run({"set", "Owners", "account:kiv k!*@*"}), 0);
  EXPECT_EQ(Key().ReadString("Invites"), "owners");
  EXPECT_EQ(Key().ReadInteger("MaxChannels"), 3);
}

}  // namespace
}  // namespace tumbler::testing

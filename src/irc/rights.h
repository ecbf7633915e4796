#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "irc/sender.h"

namespace tumbler {

// Owners: who may always steer the bot. Each entry is `account:NAME` (a
// services account) or a `nick!user@host` mask with `*` and `?`.
// Stored as one text, the entries separated by spaces.
std::vector<std::string> SplitOwners(std::string_view text);
// Why an entry can never match anyone; empty when it can.
std::string OwnerEntryProblem(std::string_view entry);
bool IsOwner(const std::vector<std::string> &owners, const TSender &who);
// `*` any run, `?` any one byte; letters in any case.
bool MaskMatches(std::string_view mask, std::string_view text);

// Who may invite the bot into a channel.
inline constexpr std::string_view kInvitesAnyone = "anyone";
inline constexpr std::string_view kInvitesOwners = "owners";
inline constexpr int kDefaultMaxChannels = 10;
inline constexpr int kMaxChannelsMin = 0, kMaxChannelsMax = 100;

// The texts a refused request is told.
std::string LeaveRefusal(const std::string &channel);
std::string RevealRefusalText(const std::string &channel);
inline constexpr std::string_view kInviteOwnersOnly = "Only an owner can invite me.";
std::string InviteOverLimit(int maxChannels);

}  // namespace tumbler

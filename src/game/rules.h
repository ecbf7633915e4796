#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The game's table commands. Each rolls its own dice from the process-wide
// generator and returns the one reply line; none keeps state between calls.
namespace tumbler {

// Flood limits: one channel line must not make the bot build megabytes of
// text or queue hours of lines. Larger requests are clamped, never refused.
inline constexpr std::int32_t kMaxRepeats = 20;  // ROLL n*..., CRIT n
inline constexpr std::int32_t kMaxDice = 100;    // dice of one ROLL
inline constexpr std::int32_t kMaxHits = 100;    // HIT, PUNCH, KICK counts

// ROLL: every die, the modifier and the total. A dice count below 1 rolls
// nothing ("no dice"). The modifier is 64-bit because negating the most
// negative 32-bit number must not overflow.
std::string RollDice(std::string_view nick, std::int32_t sides, std::int32_t dice,
                     std::int64_t modifier);
// The same written into reply, over what it held: its room is reused.
void RollDice(std::string &reply, std::string_view nick, std::int32_t sides, std::int32_t dice,
              std::int64_t modifier);

// ROLL's argument, [repetitions "*"] [dice] "D" [sides] ["+"|"-" modifier].
struct TRollExpression {
  std::int32_t repetitions = 1;  // 1 .. kMaxRepeats
  std::int32_t dice = 1;
  std::int32_t sides = 6;
  std::int64_t modifier = 0;
  std::string_view rest;  // what follows the sign, in the argument; the next commands read it
};
TRollExpression ParseRoll(std::string_view argument);

// HIT, PUNCH, KICK: "[arc] [count]".
std::string MechHitLocation(std::string_view nick, std::string argument);
std::string PunchLocation(std::string_view nick, std::string argument);
std::string KickLocation(std::string_view nick, std::string argument);

// MISSILE "[size] [Artemis|NARC]"; AMS "[incoming] [C|L]".
std::string MissileHits(std::string_view nick, std::string argument);
std::string AntiMissileFire(std::string_view nick, std::string argument);

// CRIT and SLOT.
std::string CriticalCheck(std::string_view nick);
std::string CriticalSlot(std::string_view nick, std::string_view location, bool twoSections);

// INIT: the names in a random order.
std::string InitiativeOrder(std::string_view argument);

// ASLOC "[arc]".
std::string AeroHitLocation(std::string_view nick, std::string argument);

}  // namespace tumbler

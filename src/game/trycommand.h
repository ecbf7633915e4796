#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>

namespace tumbler {

class TSettingsStore;

// `tumbler try TEXT`: runs TEXT through the game bot as a channel message from
// "you" in the bot's default channel, offline and active, and prints the raw
// IRC lines it queues, one a line. Reads the settings, never writes them and
// logs nothing. Returns 0, or 1 when a handler failed (the lines queued
// before the failure are still printed, then the error on err).
// The dice come from the system's secure generator, or, with a seed, from
// the reproducible one (so documented examples can be repeated exactly), or,
// with a book seed (its bytes), as command 1 of a dice book with that seed.
int RunTry(const std::string &text, const TSettingsStore &settings, std::ostream &out,
           std::ostream &err, std::optional<std::uint32_t> seed = std::nullopt,
           std::optional<std::string> bookSeed = std::nullopt);

}  // namespace tumbler

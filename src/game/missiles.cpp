// MISSILE and AMS: cluster hits of a salvo, and missiles shot down.
#include <algorithm>
#include <array>

#include "game/rules.h"
#include "irc/text.h"
#include "irc/tircbot.h"

namespace tumbler {
namespace {

// One row of the cluster table: the hits counted for a salvo of `size` missiles, indexed by the
// modified roll minus 2.
struct TClusterRow {
  std::int32_t size;                  // 0: every size without a row of its own
  std::array<std::int32_t, 11> hits;  // by modified 2d6 roll, 2 to 12
};

// ClusterRow finds rows by exact size. Any size without its own row, 0 included, reads the first
// row.
constexpr std::array<TClusterRow, 7> kClusterTable{{
    {0, {1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2}},
    {4, {1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4}},
    {5, {1, 2, 2, 3, 3, 3, 3, 4, 4, 5, 5}},
    {6, {2, 2, 3, 3, 4, 4, 4, 5, 5, 6, 6}},
    {10, {3, 3, 4, 6, 6, 6, 6, 8, 8, 10, 10}},
    {15, {5, 5, 6, 9, 9, 9, 9, 12, 12, 15, 15}},
    {20, {6, 6, 9, 12, 12, 12, 12, 16, 16, 20, 20}},
}};
// ClusterRow falls back to index 0, so the default row must stand there.
static_assert(kClusterTable[0].size == 0, "the default row comes first");

// A linear scan returning the first row whose size is equal, e.g. a size of 8 finds none and gets
// the default row.
const TClusterRow &ClusterRow(std::int32_t size) {
  for (const auto &row : kClusterTable) {
    if (row.size == size) return row;
  }
  return kClusterTable[0];
}

// The words carry their own leading space: Plural(1, " missile", " missiles") gives "1 missile".
std::string Plural(std::int64_t n, std::string_view one, std::string_view many) {
  return std::to_string(n) + std::string(n == 1 ? one : many);
}

}  // namespace

// The two dice are rolled before the argument is read. Its first word is the salvo size and its
// second word's first letter picks an option.
std::string MissileHits(std::string_view nick, std::string argument) {
  const std::int32_t a = TIRCBot::d6();
  const std::int32_t b = TIRCBot::d6();
  std::string reply(nick);
  reply += " has rolled a " + std::to_string(a) + " and a " + std::to_string(b);

  std::string word;
  TIRCBot::Pare(argument, word);
  const std::int32_t size = TIRCBot::cleantxt(word);
  TIRCBot::Pare(argument, word);
  const char option = word.empty() ? ' ' : UpperAscii(word[0]);
  const bool artemis = option == 'A';
  const bool narc = option == 'N';
  // Only one option letter is read, so the bonus is 0 or 2.
  const std::int32_t bonus = (artemis ? 2 : 0) + (narc ? 2 : 0);

  // A 30 fires as two 15s and a 40 as two 20s.
  const bool twoVolleys = size == 30 || size == 40;
  const TClusterRow &row = ClusterRow(size == 30 ? 15 : size == 40 ? 20 : size);
  const auto lookUp = [&](std::int32_t roll) {
    // Capping at 12 keeps the index within 0..10: a roll of 11 with Artemis gives min(13, 12) - 2
    // = 10.
    return row.hits[static_cast<std::size_t>(std::min(roll + bonus, 12) - 2)];
  };

  std::int32_t hits = lookUp(a + b);
  // A 30 looks up the 15 row twice, once per pair of dice, and sums the hits.
  if (twoVolleys) {
    const std::int32_t c = TIRCBot::d6();
    const std::int32_t d = TIRCBot::d6();
    reply += " with a " + std::to_string(c) + " and a " + std::to_string(d);
    hits += lookUp(c + d);
  }
  if (artemis) reply += " with Artemis";
  if (narc) reply += " aided by a NARC Becon";
  reply += " and hits with " + std::to_string(hits) + '.';
  return reply;
}

std::string AntiMissileFire(std::string_view nick, std::string argument) {
  std::string word;
  TIRCBot::Pare(argument, word);
  const std::int64_t incoming = TIRCBot::cleantxt(word);
  TIRCBot::Pare(argument, word);
  const char option = word.empty() ? 'N' : UpperAscii(word[0]);  // no word: "none"

  std::int32_t shot = TIRCBot::d6();
  if (option == 'C') shot += TIRCBot::d6();
  // Clamped at zero: 3 incoming against 5 shot leaves 0.
  const std::int64_t left = std::max<std::int64_t>(incoming - shot, 0);

  std::string reply(nick);
  reply += " has shot down " + Plural(shot, " missile", " missiles");
  reply += ", " + Plural(left, " missile left", " missiles left");
  // An 'L' option leaves out the ammunition roll. Any other letter, or no word, includes it.
  if (option != 'L') {
    reply += ". AMS expended " + std::to_string(TIRCBot::d6()) + " ammunition";
  }
  return reply + '.';
}

}  // namespace tumbler

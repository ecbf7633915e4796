#include "irc/bookdice.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "irc/sha256.h"
#include "irc/tircbot.h"

namespace tumbler {
namespace {

std::string Bytes(std::string_view hex) {
  std::string out;
  EXPECT_TRUE(ParseHex(hex, out));
  return out;
}

TEST(Sha256, KnownAnswers) {
  const struct {
    std::string input;
    const char *digest;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
      // 55, 56 and 64 bytes: the length field just fits, just does not, a whole block.
      {std::string(55, 'x'), "d5e285683cd4efc02d021a5c62014694958901005d6f71e89e0989fac77e4072"},
      {std::string(56, 'x'), "04c26261370ee7541549d16dee320c723e3fd14671e66a099afe0a377c16888e"},
      {std::string(64, 'x'), "7ce100971f64e7001e8fe5a51973ecdfe1ced42befe7ee8d5fd6219506b5393c"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(HexOf(Sha256(c.input)), c.digest) << c.input.size() << " bytes";
  }
}

// RFC 4231's cases through a key made ready once, each key used for two
// messages in turn (a Mac must leave the key's states as they were), and
// HmacSha256 beside it.
TEST(Sha256, HmacKeyKnownAnswers) {
  const std::string tc7 =
      "This is a test using a larger than block-size key and a larger than block-size data. The "
      "key needs to be hashed before being used by the HMAC algorithm.";
  const struct {
    std::string key;
    std::string message;
    const char *mac;
  } cases[] = {
      {std::string(20, '\x0b'), "Hi There",
       "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {"Jefe", "what do ya want for nothing?",
       "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {std::string(20, '\xaa'), std::string(50, '\xdd'),
       "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
      {Bytes("0102030405060708090a0b0c0d0e0f10111213141516171819"), std::string(50, '\xcd'),
       "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
      {std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
      // 152 bytes of message: three blocks after the inner pad.
      {std::string(131, '\xaa'), tc7,
       "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
  };
  for (const auto &c : cases) {
    const THmacKey key(c.key);
    for (int round = 0; round < 2; ++round) {
      EXPECT_EQ(HexOf(key.Mac(c.message)), c.mac) << c.message;
      EXPECT_EQ(HexOf(key.Mac("another message")), HexOf(HmacSha256(c.key, "another message")));
    }
    EXPECT_EQ(HexOf(HmacSha256(c.key, c.message)), c.mac) << c.message;
  }
}

// Keys just at and just over a block (the longer one is hashed first) and
// messages whose padding just fits, just does not, or that fill whole
// blocks after the inner pad.
TEST(Sha256, HmacKeyBlockEdges) {
  const auto key_of = [](std::size_t size) {
    std::string key;
    for (std::size_t i = 0; i < size; ++i) key.push_back(static_cast<char>(i * 7 + 1));
    return key;
  };
  const struct {
    std::size_t key_size;
    std::size_t message_size;
    const char *mac;
  } cases[] = {
      {64, 0, "e85cffc652260de36a1ddbb0cac32dc4cf975b7cdbc0468fc61847947ba83b25"},
      {64, 55, "6572ce59a8c3c07380939cafc08a0db79b665c41390ed44314dcfd5e5b02cebe"},
      {64, 56, "59ffe42f0726aa33dd721d981aae75dc0678f3236107cd8ceeb6e3c84b79fd72"},
      {64, 64, "679d237399cff0da55f345190915133ed8da908ad5a7c78551cd70d6740801fd"},
      {64, 119, "308f6a5bf95f1e08d618186271136e9d64541ab71fb1bb17ed3cc2ab11e877a1"},
      {64, 200, "8b08944f6e6ec4c38dc87cd46611a7e08ded6a8e1ff34ca7b305a38c8b7b7101"},
      {65, 56, "1f53f08be2851c46ff0a9ab5a8491318c7e4c0a031a40fa647895a388e14ddd3"},
      {65, 120, "5028bb2a885a6a4460d0ba882cf9590f28ec41351e8c6335b1a29484abf86688"},
  };
  for (const auto &c : cases) {
    const std::string message(c.message_size, 'm');
    EXPECT_EQ(HexOf(THmacKey(key_of(c.key_size)).Mac(message)), c.mac)
        << c.key_size << "-byte key, " << c.message_size << "-byte message";
  }
}

// SHA-256 and HMAC written the slow, plain way, one word at a time, for the
// fast ones to be checked against at every length.
TDigest PlainSha256(std::string_view data) {
  static constexpr std::uint32_t k[64] = {
      0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4,
      0xab1c5ed5, 0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe,
      0x9bdc06a7, 0xc19bf174, 0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f,
      0x4a7484aa, 0x5cb0a9dc, 0x76f988da, 0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7,
      0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967, 0x27b70a85, 0x2e1b2138, 0x4d2c6dfc,
      0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85, 0xa2bfe8a1, 0xa81a664b,
      0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070, 0x19a4c116,
      0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
      0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7,
      0xc67178f2};
  const auto rotr = [](std::uint32_t x, int n) { return x >> n | x << (32 - n); };
  std::uint32_t hash[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                           0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  std::string m(data);
  m.push_back('\x80');
  while (m.size() % 64 != 56) m.push_back('\0');
  const std::uint64_t bits = std::uint64_t{data.size()} * 8;
  for (int i = 7; i >= 0; --i) m.push_back(static_cast<char>(bits >> (8 * i)));
  for (std::size_t at = 0; at < m.size(); at += 64) {
    std::uint32_t w[64];
    for (int t = 0; t < 16; ++t) {
      w[t] = 0;
      for (int i = 0; i < 4; ++i) w[t] = w[t] << 8 | static_cast<unsigned char>(m[at + 4 * t + i]);
    }
    for (int t = 16; t < 64; ++t) {
      const std::uint32_t s0 = rotr(w[t - 15], 7) ^ rotr(w[t - 15], 18) ^ w[t - 15] >> 3;
      const std::uint32_t s1 = rotr(w[t - 2], 17) ^ rotr(w[t - 2], 19) ^ w[t - 2] >> 10;
      w[t] = w[t - 16] + s0 + w[t - 7] + s1;
    }
    std::uint32_t v[8];
    std::copy(hash, hash + 8, v);
    for (int t = 0; t < 64; ++t) {
      const std::uint32_t s1 = rotr(v[4], 6) ^ rotr(v[4], 11) ^ rotr(v[4], 25);
      const std::uint32_t ch = (v[4] & v[5]) ^ (~v[4] & v[6]);
      const std::uint32_t t1 = v[7] + s1 + ch + k[t] + w[t];
      const std::uint32_t s0 = rotr(v[0], 2) ^ rotr(v[0], 13) ^ rotr(v[0], 22);
      const std::uint32_t maj = (v[0] & v[1]) ^ (v[0] & v[2]) ^ (v[1] & v[2]);
      for (int i = 7; i > 0; --i) v[i] = v[i - 1];
      v[4] += t1;
      v[0] = t1 + s0 + maj;
    }
    for (int i = 0; i < 8; ++i) hash[i] += v[i];
  }
  TDigest out;
  for (int i = 0; i < 32; ++i)
    out[i] = static_cast<std::uint8_t>(hash[i / 4] >> (24 - 8 * (i % 4)));
  return out;
}

TDigest PlainHmacSha256(std::string key, std::string_view message) {
  const auto text = [](const TDigest &d) { return std::string(d.begin(), d.end()); };
  if (key.size() > 64) key = text(PlainSha256(key));
  key.resize(64, '\0');
  std::string inner = key, outer = key;
  for (char &c : inner) c ^= 0x36;
  for (char &c : outer) c ^= 0x5c;
  return PlainSha256(outer + text(PlainSha256(inner + std::string(message))));
}

// Every message length up to a few blocks, every key length up to over two
// blocks, each with random bytes; the lengths where the padding changes
// shape (55/56 and 63/64/65 bytes into a block) come up with every key.
TEST(Sha256, MatchesAPlainOneAtEveryLength) {
  std::mt19937 random(20261213);
  const auto bytes = [&random](std::size_t size) {
    std::string out(size, '\0');
    for (char &c : out) c = static_cast<char>(random());
    return out;
  };
  for (std::size_t size = 0; size <= 200; ++size) {
    const std::string message = bytes(size);
    ASSERT_EQ(HexOf(Sha256(message)), HexOf(PlainSha256(message))) << size << " bytes";
    const std::string key = bytes(random() % 151);
    ASSERT_EQ(HexOf(HmacSha256(key, message)), HexOf(PlainHmacSha256(key, message)))
        << size << "-byte message, " << key.size() << "-byte key";
  }
  for (std::size_t key_size = 0; key_size <= 150; ++key_size) {
    const std::string key = bytes(key_size);
    const THmacKey prepared(key);
    for (std::size_t size : {0, 1, 6, 31, 32, 55, 56, 63, 64, 65, 119, 120, 128, 200}) {
      const std::string message = bytes(size);
      ASSERT_EQ(HexOf(prepared.Mac(message)), HexOf(PlainHmacSha256(key, message)))
          << size << "-byte message, " << key_size << "-byte key";
    }
  }
}

TEST(Sha256, HexRoundTripAndRefusals) {
  std::string bytes;
  ASSERT_TRUE(ParseHex("00FFa5", bytes));
  EXPECT_EQ(bytes, std::string("\x00\xff\xa5", 3));
  EXPECT_EQ(HexOf(bytes), "00ffa5");
  for (const char *bad : {"0", "0g", "zz", "12 3"}) EXPECT_FALSE(ParseHex(bad, bytes)) << bad;
}

// Worked out from the definition alone (HMAC of "n:j", big-endian words,
// the bound 2^32 - 2^32 mod s), not from this code.
TEST(BookDice, KnownAnswers) {
  const std::string a = Bytes("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
  const std::string b(32, '\xff');
  const struct {
    const std::string *seed;
    std::uint64_t n;
    std::vector<std::uint32_t> sides;
    std::vector<std::uint32_t> faces;
  } cases[] = {
      {&a, 1, {6, 6, 6, 6, 6, 6, 6, 6, 6, 6}, {1, 4, 5, 3, 4, 4, 2, 2, 4, 4}},
      {&a, 2, {6, 6, 6, 6, 6, 6, 6, 6, 6, 6}, {1, 5, 4, 5, 2, 6, 2, 1, 4, 4}},
      {&a, 17, {10, 20, 4, 12}, {8, 17, 1, 4}},
      {&b, 1, {6, 6, 6, 6, 6, 6, 6, 6, 6, 6}, {4, 5, 5, 1, 3, 4, 4, 2, 2, 3}},
      {&b, 2, {10, 20, 4, 12}, {9, 4, 4, 7}},
      // A die of 3 * 2^30 sides skips every word from 3 * 2^30 up: this seed's
      // first block starts 0xe26d0bc5 (skipped), 0xa15a2222 (taken) …, five
      // words skipped in six dice, the sixth die from the second block.
      {&a, 1, {3u << 30, 3u << 30}, {2075481907, 547571980}},
      {&b,
       1,
       {3u << 30, 3u << 30, 3u << 30, 3u << 30, 3u << 30, 3u << 30},
       {2707038755, 869375743, 55593014, 575295026, 1283464215, 712191630}},
  };
  for (const auto &c : cases) {
    TBookDice dice(*c.seed, c.n);
    std::vector<std::uint32_t> faces;
    for (std::uint32_t s : c.sides) faces.push_back(dice.Roll(s));
    EXPECT_EQ(faces, c.faces) << "n " << c.n;
    ASSERT_EQ(dice.Drawn().size(), c.sides.size());
    EXPECT_EQ(dice.Drawn().back(), (TDie{c.sides.back(), c.faces.back()}));
  }
  EXPECT_EQ(HexOf(Sha256(a)), "630dcd2966c4336691125448bbb25b4ff412a49c732db2c8abc1b8581bd710dd");
  // The first skipped word, 0xe26d0bc5, as a face would have been 0x226d0bc5 + 1.
  TBookDice skipped(b, 1);
  EXPECT_NE(skipped.Roll(3u << 30), 0x226d0bc5u + 1);
}

// The dice of command n are the words of HMAC-SHA256(seed, "n:0"), "n:1" …
// in turn: checked against HmacSha256 of those texts for numbers of every
// width, over two blocks, with dice of 2^31 sides, which take every word.
TEST(BookDice, WordsAreTheHmacOfCommandAndBlock) {
  const std::string seed(32, '\x37');
  for (const std::uint64_t n :
       {std::uint64_t{0}, std::uint64_t{9}, std::uint64_t{10}, std::uint64_t{4294967296},
        std::numeric_limits<std::uint64_t>::max()}) {
    TBookDice dice(seed, n);
    for (std::uint64_t j = 0; j < 2; ++j) {
      const TDigest block = HmacSha256(seed, std::to_string(n) + ":" + std::to_string(j));
      for (int i = 0; i < 8; ++i) {
        const std::uint32_t word = std::uint32_t{block[4 * i]} << 24 |
                                   std::uint32_t{block[4 * i + 1]} << 16 |
                                   std::uint32_t{block[4 * i + 2]} << 8 | block[4 * i + 3];
        EXPECT_EQ(dice.Roll(1u << 31), word % (1u << 31) + 1) << "n " << n << " j " << j;
      }
    }
  }
}

// A book's key made ready once and shared by its commands gives the same
// dice as the seed itself, rejected words and later blocks included.
TEST(BookDice, SharedKeyRollsAsTheSeed) {
  const std::string seed =
      Bytes("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
  const auto key = std::make_shared<const THmacKey>(seed);
  const std::vector<std::uint32_t> sides = {
      6, 6, 3u << 30, 10, 3u << 30, 20, 3u << 30, 100, 3u << 30, 6, 3u << 30, 12, 2, 3u << 30};
  for (std::uint64_t n = 1; n <= 20; ++n) {
    TBookDice from_key(key, n);
    TBookDice from_seed(seed, n);
    for (std::uint32_t s : sides) ASSERT_EQ(from_key.Roll(s), from_seed.Roll(s)) << "n " << n;
    EXPECT_EQ(from_key.Drawn(), from_seed.Drawn());
  }
}

TEST(BookDice, BoundIsTheLargestMultipleOfTheSides) {
  const struct {
    std::uint32_t sides;
    std::uint64_t bound;
  } cases[] = {{1, 4294967296},
               {2, 4294967296},
               {6, 4294967292},
               {10, 4294967290},
               {20, 4294967280},
               {3u << 30, 3u << 30},
               {(1u << 31) + 1, (1u << 31) + 1}};
  for (const auto &c : cases) {
    EXPECT_EQ(TBookDice::Bound(c.sides), c.bound) << c.sides;
    EXPECT_EQ(TBookDice::Bound(c.sides) % c.sides, 0u) << c.sides;
  }
}

// A chi-square far beyond what chance gives (p < 1e-6 at 9 degrees of
// freedom is above 50) would show a bias toward some faces.
TEST(BookDice, NoBiasOverManyDraws) {
  const std::string seed(32, '\x42');
  std::array<int, 10> counts{};
  int total = 0;
  for (std::uint64_t n = 1; n <= 2000; ++n) {
    TBookDice dice(seed, n);
    for (int i = 0; i < 50; ++i, ++total) ++counts[dice.Roll(10) - 1];
  }
  const double expected = total / 10.0;
  double chi = 0;
  for (int c : counts) chi += (c - expected) * (c - expected) / expected;
  EXPECT_LT(chi, 50.0);
}

TEST(BookDice, TheRulesDrawFromTheSourceInScope) {
  TBookDice dice(Bytes("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f"), 1);
  {
    const TDiceScope scope(dice);
    EXPECT_EQ(TIRCBot::d6(), 1);
    EXPECT_EQ(TIRCBot::d6(), 4);
    EXPECT_EQ(TIRCBot::d(0), 1);  // a die of fewer than one side is a d1
  }
  EXPECT_EQ(TDiceScope::Current(), nullptr);
  EXPECT_EQ(dice.Drawn(), (std::vector<TDie>{{6, 1}, {6, 4}, {1, 1}}));
}

}  // namespace
}  // namespace tumbler

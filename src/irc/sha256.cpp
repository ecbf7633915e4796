#include "irc/sha256.h"

#include <string.h>

#include <algorithm>
#include <bit>

namespace tumbler {
namespace {

using TState = std::array<std::uint32_t, 8>;

constexpr std::array<std::uint32_t, 64> kRound = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

constexpr TState kInitial = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                             0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

// The sums of three rotations as two rotations of a rotation: two
// instructions fewer each on a machine whose rotations overwrite their operand.
constexpr std::uint32_t BigSigma0(std::uint32_t x) {
  return std::rotr(std::rotr(std::rotr(x, 9) ^ x, 11) ^ x, 2);  // x>>>2 ^ x>>>13 ^ x>>>22
}
constexpr std::uint32_t BigSigma1(std::uint32_t x) {
  return std::rotr(std::rotr(std::rotr(x, 14) ^ x, 5) ^ x, 6);  // x>>>6 ^ x>>>11 ^ x>>>25
}

// Four message words side by side. The compiler lowers their operations to
// the machine's vector instructions where it has them (SSE2 on any x86-64)
// and to plain code elsewhere.
typedef std::uint32_t TVec __attribute__((vector_size(16)));
typedef std::uint16_t THalves __attribute__((vector_size(16)));
typedef std::uint64_t TLongs __attribute__((vector_size(16)));

// Those vectors have no rotations: a rotation is a right and a left shift,
// and nesting the right shifts and the left shifts saves shifts and copies.
TVec SmallSigma0(TVec x) {
  // x>>>7 ^ x>>>18 ^ x>>3
  return (((x >> 11 ^ x) >> 4 ^ x) >> 3) ^ ((x << 11 ^ x) << 14);
}

// s1 of the words in lanes 0 and 2 of pairs whose lanes 0 and 1 and lanes 2
// and 3 hold the same word: shifted as one 64-bit number, such a pair turns
// the shift into the rotation. Lanes 1 and 3 of the result are not s1.
TVec SmallSigma1OfPairs(TVec pairs) {
  const TLongs longs = std::bit_cast<TLongs>(pairs);
  return std::bit_cast<TVec>((longs >> 2 ^ longs) >> 17) ^ pairs >> 10;  // x>>>17 ^ x>>>19 ^ x>>10
}

TVec LoadWords(const void *from) {
  TVec v;
  memcpy(&v, from, sizeof v);
  return v;
}

// Big-endian words from bytes and back: the bytes of each half-word
// swapped, then the halves.
TVec SwapBytes(TVec x) {
  if constexpr (std::endian::native == std::endian::big) return x;
  THalves halves = std::bit_cast<THalves>(x);
  halves = halves << 8 | halves >> 8;
  halves = __builtin_shufflevector(halves, halves, 1, 0, 3, 2, 5, 4, 7, 6);
  return std::bit_cast<TVec>(halves);
}

// Words 1, 2 and 3 of x and word 0 of y. Written as two shuffles of two
// words each: SSE2 has those in one instruction, and the compiler lowers the
// same shuffle asked for at once to seven instructions.
TVec Across(TVec x, TVec y) {
  const TVec ends = __builtin_shufflevector(x, y, 3, 3, 4, 4);
  return __builtin_shufflevector(x, ends, 1, 2, 4, 6);
}

// A block as its 16 words, four to a vector.
using TBlock = std::array<TVec, 4>;

// Every round's constant plus its message word, so that a round reads one
// word for both.
using TRoundWords = std::array<std::uint32_t, 64>;

// The message schedule four words at a time: W[t..t+3] is
// s1(W[t-2..t+1]) + W[t-7..t-4] + s0(W[t-15..t-12]) + W[t-16..t-13], where
// s1 of the last two words needs the first two just made. Inlined where a
// block's words are partly constant, the compiler folds those parts.
[[gnu::always_inline]] inline void Schedule(TBlock w, TRoundWords &out) {
  constexpr TVec kZero{};
#pragma GCC unroll 16
  for (int i = 0; i < 16; ++i) {
    TVec &x = w[i % 4];
    if (i >= 4) {
      const TVec &next = w[(i + 1) % 4], &third = w[(i + 2) % 4], &last = w[(i + 3) % 4];
      const TVec low = SmallSigma1OfPairs(__builtin_shufflevector(last, last, 2, 2, 3, 3));
      x += SmallSigma0(Across(x, next)) + Across(third, last) +
           __builtin_shufflevector(low, kZero, 0, 2, 4, 4);
      const TVec high = SmallSigma1OfPairs(__builtin_shufflevector(x, x, 0, 0, 1, 1));
      x += __builtin_shufflevector(kZero, high, 0, 0, 4, 6);
    }
    const TVec sum = x + LoadWords(kRound.data() + 4 * i);
    memcpy(out.data() + 4 * i, &sum, sizeof sum);
  }
}

// The rounds from round `first` on, over the working values as they stand
// before it. Unrolled whole, the index is a constant in each round and the
// eight moves at its end are only a renaming of registers.
[[gnu::always_inline]] inline void RoundsFrom(int first, TState &v, const TRoundWords &words) {
  std::uint32_t a = v[0], b = v[1], c = v[2], d = v[3];
  std::uint32_t e = v[4], f = v[5], g = v[6], h = v[7];
#pragma GCC unroll 64
  for (int i = first; i < 64; ++i) {
    const std::uint32_t t1 = h + BigSigma1(e) + (g ^ (e & (f ^ g))) + words[i];
    const std::uint32_t t2 = BigSigma0(a) + (b ^ ((a ^ b) & (b ^ c)));
    h = g;
    g = f;
    f = e;
    e = d + t1;
    d = c;
    c = b;
    b = a;
    a = t1 + t2;
  }
  v = {a, b, c, d, e, f, g, h};
}

[[gnu::noinline]] void Rounds(TState &state, const TRoundWords &words) {
  TState v = state;
  RoundsFrom(0, v, words);
  for (int i = 0; i < 8; ++i) state[i] += v[i];
}

// The first round of a block leaves the two sums it adds K[0] + W[0] to.
constexpr TSha256Start StartOf(const TState &s) {
  const std::uint32_t t1 = s[7] + BigSigma1(s[4]) + (s[6] ^ (s[4] & (s[5] ^ s[6])));
  const std::uint32_t t2 = BigSigma0(s[0]) + (s[1] ^ ((s[0] ^ s[1]) & (s[1] ^ s[2])));
  return {s, t1 + t2, s[3] + t1};
}

constexpr TSha256Start kStart = StartOf(kInitial);

[[gnu::noinline]] TState RoundsAfterFirst(const TSha256Start &start, const TRoundWords &words) {
  const TState &s = start.state;
  TState v = {start.a + words[0], s[0], s[1], s[2], start.e + words[0], s[4], s[5], s[6]};
  RoundsFrom(1, v, words);
  for (int i = 0; i < 8; ++i) v[i] += s[i];
  return v;
}

TBlock BlockOf(const std::uint8_t *bytes) {
  return {SwapBytes(LoadWords(bytes)), SwapBytes(LoadWords(bytes + 16)),
          SwapBytes(LoadWords(bytes + 32)), SwapBytes(LoadWords(bytes + 48))};
}

// A block taken in by a running hash, and by one at a start.
void CompressBytes(TState &state, const std::uint8_t *bytes) {
  TRoundWords words;
  Schedule(BlockOf(bytes), words);
  Rounds(state, words);
}
TState CompressBytes(const TSha256Start &start, const std::uint8_t *bytes) {
  TRoundWords words;
  Schedule(BlockOf(bytes), words);
  return RoundsAfterFirst(start, words);
}

// Takes in the rest of a message of which the start has taken in `done`
// bytes (whole blocks) already: its whole blocks, then the tail with the 0x80
// marker, zeros and the length in bits, in one block or two. The tail is
// padded in `tail`, for the caller to wipe where it held a secret.
TState Finish(const TSha256Start &start, std::string_view data, std::uint64_t done,
              std::array<std::uint8_t, 64> &tail) {
  TState state;
  bool started = false;
  const auto take = [&](const std::uint8_t *bytes) {
    if (started)
      CompressBytes(state, bytes);
    else
      state = CompressBytes(start, bytes);
    started = true;
  };
  const std::size_t whole = data.size() / 64 * 64;
  for (std::size_t i = 0; i < whole; i += 64)
    take(reinterpret_cast<const std::uint8_t *>(data.data() + i));
  const std::string_view rest = data.substr(whole);
  tail.fill(0);
  if (!rest.empty()) memcpy(tail.data(), rest.data(), rest.size());
  tail[rest.size()] = 0x80;
  if (rest.size() >= 56) {
    take(tail.data());
    tail.fill(0);
  }
  const std::uint64_t bits = (done + data.size()) * 8;
  for (int i = 0; i < 8; ++i) tail[63 - i] = static_cast<std::uint8_t>(bits >> (8 * i));
  take(tail.data());
  return state;
}

TDigest DigestOf(const TState &state) {
  const TVec halves[2] = {SwapBytes(LoadWords(state.data())),
                          SwapBytes(LoadWords(state.data() + 4))};
  TDigest out;
  static_assert(sizeof out == sizeof halves);
  memcpy(out.data(), halves, sizeof out);
  return out;
}

}  // namespace

TDigest Sha256(std::string_view data) {
  std::array<std::uint8_t, 64> tail;
  const TState state = Finish(kStart, data, 0, tail);
  // Seeds and long HMAC keys are hashed here.
  explicit_bzero(tail.data(), tail.size());
  return DigestOf(state);
}

TDigest HmacSha256(std::string_view key, std::string_view message) {
  return THmacKey(key).Mac(message);
}

THmacKey::THmacKey(std::string_view key) {
  std::array<std::uint8_t, 64> pad{};
  TDigest hashed;
  if (key.size() > pad.size()) {
    hashed = Sha256(key);
    std::copy(hashed.begin(), hashed.end(), pad.begin());
  } else {
    std::copy(key.begin(), key.end(), pad.begin());
  }
  for (auto &byte : pad) byte ^= 0x36;
  inner_ = StartOf(CompressBytes(kStart, pad.data()));
  for (auto &byte : pad) byte ^= 0x36 ^ 0x5c;
  outer_ = StartOf(CompressBytes(kStart, pad.data()));
  explicit_bzero(pad.data(), pad.size());
  explicit_bzero(hashed.data(), hashed.size());
}

// The states are as good as the key for making the book's dice.
THmacKey::~THmacKey() {
  explicit_bzero(&inner_, sizeof inner_);
  explicit_bzero(&outer_, sizeof outer_);
}

TDigest THmacKey::Mac(std::string_view message) const {
  std::array<std::uint8_t, 64> tail;
  const TState inner = Finish(inner_, message, 64, tail);
  // The outer hash is one block: the inner digest, the marker and the
  // length of the pad and digest in bits.
  TRoundWords words;
  Schedule({LoadWords(inner.data()), LoadWords(inner.data() + 4), TVec{0x80000000, 0, 0, 0},
            TVec{0, 0, 0, (64 + 32) * 8}},
           words);
  return DigestOf(RoundsAfterFirst(outer_, words));
}

std::string HexOf(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    hex.push_back(kDigits[b >> 4]);
    hex.push_back(kDigits[b & 15]);
  }
  return hex;
}

std::string HexOf(const TDigest &digest) {
  return HexOf(std::string_view(reinterpret_cast<const char *>(digest.data()), digest.size()));
}

bool ParseHex(std::string_view hex, std::string &bytes) {
  if (hex.size() % 2 != 0) return false;
  const auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve(hex.size() / 2);
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int hi = nibble(hex[i]);
    const int lo = nibble(hex[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out.push_back(static_cast<char>(hi << 4 | lo));
  }
  bytes = std::move(out);
  return true;
}

}  // namespace tumbler

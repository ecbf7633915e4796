#include "irc/sha256.h"

#include <string.h>

#include <algorithm>
#include <bit>

namespace tumbler {
namespace {

using TState = std::array<std::uint32_t, 8>;
using TBlock = std::array<std::uint32_t, 16>;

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
std::uint32_t BigSigma0(std::uint32_t x) {
  return std::rotr(std::rotr(std::rotr(x, 9) ^ x, 11) ^ x, 2);  // x>>>2 ^ x>>>13 ^ x>>>22
}
std::uint32_t BigSigma1(std::uint32_t x) {
  return std::rotr(std::rotr(std::rotr(x, 14) ^ x, 5) ^ x, 6);  // x>>>6 ^ x>>>11 ^ x>>>25
}
std::uint32_t SmallSigma0(std::uint32_t x) {
  return std::rotr(std::rotr(x, 11) ^ x, 7) ^ x >> 3;  // x>>>7 ^ x>>>18 ^ x>>3
}
std::uint32_t SmallSigma1(std::uint32_t x) {
  return std::rotr(std::rotr(x, 2) ^ x, 17) ^ x >> 10;  // x>>>17 ^ x>>>19 ^ x>>10
}

// The message schedule lives in the block's own 16 words: from round 16 on,
// word j turns into the word 16 places on just before its round needs it.
std::uint32_t Scheduled(TBlock &w, int j) {
  return w[j] += SmallSigma1(w[(j + 14) % 16]) + w[(j + 9) % 16] + SmallSigma0(w[(j + 1) % 16]);
}

void Compress(TState &state, TBlock w) {
  std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  std::uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
  // Unrolled whole, the index is a constant in each round and the eight
  // moves below are only a renaming of registers.
#pragma GCC unroll 64
  for (int i = 0; i < 64; ++i) {
    const std::uint32_t word = i < 16 ? w[i] : Scheduled(w, i % 16);
    const std::uint32_t t1 = h + BigSigma1(e) + (g ^ (e & (f ^ g))) + kRound[i] + word;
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
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  state[4] += e;
  state[5] += f;
  state[6] += g;
  state[7] += h;
}

void CompressBytes(TState &state, const std::uint8_t *bytes) {
  TBlock w;
  for (int i = 0; i < 16; ++i) {
    w[i] = std::uint32_t{bytes[4 * i]} << 24 | std::uint32_t{bytes[4 * i + 1]} << 16 |
           std::uint32_t{bytes[4 * i + 2]} << 8 | std::uint32_t{bytes[4 * i + 3]};
  }
  Compress(state, w);
}

// Takes in the rest of a message of which the state has taken in `done`
// bytes (whole blocks) already: its whole blocks, then the tail with the 0x80
// marker, zeros and the length in bits, in one block or two. The tail is
// padded in `tail`, for the caller to wipe where it held a secret.
void Finish(TState &state, std::string_view data, std::uint64_t done,
            std::array<std::uint8_t, 64> &tail) {
  const std::size_t whole = data.size() / 64 * 64;
  for (std::size_t i = 0; i < whole; i += 64)
    CompressBytes(state, reinterpret_cast<const std::uint8_t *>(data.data() + i));
  const std::string_view rest = data.substr(whole);
  tail.fill(0);
  std::copy(rest.begin(), rest.end(), tail.begin());
  tail[rest.size()] = 0x80;
  if (rest.size() >= 56) {
    CompressBytes(state, tail.data());
    tail.fill(0);
  }
  const std::uint64_t bits = (done + data.size()) * 8;
  for (int i = 0; i < 8; ++i) tail[63 - i] = static_cast<std::uint8_t>(bits >> (8 * i));
  CompressBytes(state, tail.data());
}

TDigest DigestOf(const TState &state) {
  TDigest out;
  for (int i = 0; i < 8; ++i) {
    out[4 * i] = static_cast<std::uint8_t>(state[i] >> 24);
    out[4 * i + 1] = static_cast<std::uint8_t>(state[i] >> 16);
    out[4 * i + 2] = static_cast<std::uint8_t>(state[i] >> 8);
    out[4 * i + 3] = static_cast<std::uint8_t>(state[i]);
  }
  return out;
}

}  // namespace

TDigest Sha256(std::string_view data) {
  TState state = kInitial;
  std::array<std::uint8_t, 64> tail;
  Finish(state, data, 0, tail);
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
  inner_ = kInitial;
  CompressBytes(inner_, pad.data());
  for (auto &byte : pad) byte ^= 0x36 ^ 0x5c;
  outer_ = kInitial;
  CompressBytes(outer_, pad.data());
  explicit_bzero(pad.data(), pad.size());
  explicit_bzero(hashed.data(), hashed.size());
}

// The states are as good as the key for making the book's dice.
THmacKey::~THmacKey() {
  explicit_bzero(inner_.data(), sizeof inner_);
  explicit_bzero(outer_.data(), sizeof outer_);
}

TDigest THmacKey::Mac(std::string_view message) const {
  TState inner = inner_;
  std::array<std::uint8_t, 64> tail;
  Finish(inner, message, 64, tail);
  // The outer hash is one block: the inner digest, the marker and the
  // length of the pad and digest in bits.
  TBlock block{};
  std::copy(inner.begin(), inner.end(), block.begin());
  block[8] = 0x80000000;
  block[15] = (64 + 32) * 8;
  TState outer = outer_;
  Compress(outer, block);
  return DigestOf(outer);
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

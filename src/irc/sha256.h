#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace tumbler {

using TDigest = std::array<std::uint8_t, 32>;

// SHA-256 and HMAC-SHA256 over byte strings. Small and self-contained: the
// dice book needs them in the daemon, which loads the TLS library only when
// a connection asks for TLS.
TDigest Sha256(std::string_view data);
TDigest HmacSha256(std::string_view key, std::string_view message);

// A SHA-256 state that many blocks are taken in from (the start of every
// hash, an HMAC key's pads), with the part of a block's first round that
// does not depend on the block worked out: that round only adds the block's
// first word and round constant to two sums of the state, a and e.
struct TSha256Start {
  std::array<std::uint32_t, 8> state;
  std::uint32_t a, e;
};

// An HMAC-SHA256 key made ready once, for many messages under one key: it
// keeps the hash states after the inner and the outer key pad, not the key,
// so a short message costs two compressions instead of four.
class THmacKey {
 public:
  explicit THmacKey(std::string_view key);
  THmacKey(const THmacKey &) = default;
  THmacKey &operator=(const THmacKey &) = default;
  ~THmacKey();

  TDigest Mac(std::string_view message) const;

 private:
  TSha256Start inner_;
  TSha256Start outer_;
};

// Lowercase hex, two digits a byte.
std::string HexOf(std::string_view bytes);
std::string HexOf(const TDigest &digest);
// The bytes of an even-length hex string (either case); nothing on any other
// character.
bool ParseHex(std::string_view hex, std::string &bytes);

}  // namespace tumbler

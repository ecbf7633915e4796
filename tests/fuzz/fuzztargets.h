#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tumbler::fuzz {

// One input through one surface. Each returns normally for any input and
// aborts (with a message on stderr) when a check fails: a store that does
// not read back what it wrote, a crash, an unexpected exception. The same
// functions run under libFuzzer (scripts/fuzz) and in the corpus replay of
// the ordinary tests.
void ServerLine(const std::uint8_t *data, std::size_t size);
void Dispatcher(const std::uint8_t *data, std::size_t size);
void SettingsStore(const std::uint8_t *data, std::size_t size);
void KeyStore(const std::uint8_t *data, std::size_t size);
void LineSocket(const std::uint8_t *data, std::size_t size);

using TTarget = void (*)(const std::uint8_t *, std::size_t);
struct TNamedTarget {
  std::string_view name;
  TTarget run;
};
inline constexpr TNamedTarget kTargets[] = {
    {"serverline", ServerLine},
    {"dispatcher", Dispatcher},
    {"settings", SettingsStore},
    {"keystore", KeyStore},
    {"linesocket", LineSocket},
};

}  // namespace tumbler::fuzz

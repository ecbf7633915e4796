#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "session/unitrandom.h"

namespace tumbler {

// The nick length a server allows when its 005 line has not said.
inline constexpr std::size_t kDefaultNickLen = 9;

// The nick to try after the attempt-th refusal of wanted (1 = first refusal):
// wanted_, wanted__, wanted___, then wanted and three random digits (fewer
// when nickLen leaves no room for a first character). The wanted part is cut
// so the whole fits nickLen and the suffix survives. A form that would be the
// refused nick again, or no nick at all, gives way to the next one.
std::string NickCandidate(std::string_view wanted, int attempt, std::size_t nickLen,
                          const TUnitRandom &random, std::string_view refused = {});

// NICKLEN from the parameters of a 005 line; 0 when it does not say.
std::size_t NickLenOf(std::string_view isupportParams);

}  // namespace tumbler

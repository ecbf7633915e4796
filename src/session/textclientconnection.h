#pragma once

#include <memory>

#include "session/connection.h"

namespace tumbler {

class TCountdown;

// The session's connection over the text client with a line socket, set up
// as the bot needs it: CR LF lines, 1024-byte buffers, a 10 s time-out.
// countdown is the time-out clock; the shared one when not given.
std::unique_ptr<TConnection> MakeTextClientConnection(TCountdown *countdown = nullptr);

}  // namespace tumbler

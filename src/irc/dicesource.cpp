/*
 * One file-wide pointer names the innermost source. Each scope restores its predecessor, so scopes
 * must end in reverse order.
 */
#include "irc/dicesource.h"

namespace tumbler {
namespace {

TDiceSource *current = nullptr;

}  // namespace

TDiceScope::TDiceScope(TDiceSource &source) : previous_(current) { current = &source; }

TDiceScope::~TDiceScope() { current = previous_; }

TDiceSource *TDiceScope::Current() { return current; }

}  // namespace tumbler

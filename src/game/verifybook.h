#pragma once

#include <filesystem>
#include <iosfwd>
#include <string>

namespace tumbler {

// What checking a closed book found: 0 and "17 commands, all match", 1 and
// the first thing that does not match, 2 when it is no dice book at all.
struct TVerifyResult {
  int code = 0;
  std::string message;
};

// Checks a closed book's lines: the seed hashes to the commitment, each
// command's dice follow from the seed and its number, and the game's rules
// given those dice answer the command text with the recorded replies, byte
// for byte.
TVerifyResult VerifyBook(std::istream &in);

// `tumbler verify FILE`: the result on out (on err when the file cannot be
// read), and its code.
int RunVerify(const std::filesystem::path &file, std::ostream &out, std::ostream &err);

}  // namespace tumbler

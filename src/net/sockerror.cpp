/*
 * Turns the socket layer's numeric codes into English text. ErrorText looks a code up in a table
 * sorted by code. SocketErrorMessage pairs a message code with an error code, filling the
 * message's %d and %s placeholders with the error number and the error's own text.
 * RaiseSocketError throws that text as an ESockError.
 */
#include "net/sockerror.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string_view>

namespace tumbler {

namespace {

struct TErrorEntry {
  std::int32_t code;
  std::string_view text;
};

// Winsock codes run from 10004 to 11004 and the layer's own messages from 20001 on. A message
// holding %d and %s is a pattern that SocketErrorMessage fills with the error behind it.
constexpr auto kErrorTable = std::to_array<TErrorEntry>({
    {10004, "Interrupted system call"},
    {10009, "Bad file number"},
    {10013, "Permission denied"},
    {10014, "Bad address"},
    {10022, "Invalid argument"},
    {10024, "Too many open files"},
    {10035, "Operation would block"},
    {10036, "Operation now in progress"},
    {10037, "Operation, already in progress"},
    {10038, "Socket operation on non-socket"},
    {10039, "Destination address required"},
    {10040, "Message too long"},
    {10041, "Protocol wrong type for socket"},
    {10042, "Bad protocol option"},
    {10043, "Protocol not supported"},
    {10044, "Socket type not supported"},
    {10045, "Operation not supported on socket"},
    {10046, "Protocol family not supported"},
    {10047, "Address family not supported by protocol family"},
    {10048, "Address already in use"},
    {10049, "Can't assign requested address"},
    {10050, "Network is down"},
    {10051, "Network is unreachable"},
    {10052, "Net dropped connection or reset"},
    {10053, "Software caused connection abort"},
    {10054, "Connection reset by peer"},
    {10055, "No buffer space available"},
    {10056, "Socket is already connected"},
    {10057, "Socket is not connected"},
    {10058, "Can't send after socket shutdown"},
    {10059, "Too many references, can't splice"},
    {10060, "Connection timed out"},
    {10061, "Connection refused"},
    {10062, "Too many levels of symbolic links"},
    {10063, "File name too long"},
    {10064, "Host is down"},
    {10065, "No Route to Host"},
    {10066, "Directory not empty"},
    {10067, "Too many processes"},
    {10068, "Too many users"},
    {10069, "Disc Quota Exceeded"},
    {10070, "Stale NFS file handle"},
    {10071, "Too many levels of remote in path"},
    {10091, "Network SubSystem is unavailable"},
    {10092, "WINSOCK DLL Version out of range"},
    {10093, "Successful WSASTARTUP not yet performed"},
    {10101, "Socket Disconnected"},
    {11001, "Host not found"},
    {11002, "Non-Authoritative Host not found"},
    {11003, "Non-Recoverable errors: FORMERR, REFUSED, NOTIMP"},
    {11004, "Valid name, no data record of requested type"},
    {20001, "Error %d (%s) finding address for host"},
    {20002, "Error %d (%s) calling WSAAsyncGetHostByAddr"},
    {20003, "Error %d (%s) calling WSAAsyncGetHostByName"},
    {20004, "Error %d (%s) calling WSAAsyncGetServByName"},
    {20005, "Error %d (%s) calling WSAAsyncGetServByPort"},
    {20006, "Error %d (%s) finding host for address"},
    {20007, "Error %d (%s) Binding Socket"},
    {20008, "Error %d (%s) connecting"},
    {20009, "Error %d (%s) creating new socket"},
    {20010, "Error %d (%s) calling getpeername"},
    {20011, "Error %d (%s) calling getsockname"},
    {20012, "Error %d (%s) getting # of bytes in Receive Buffer"},
    {20013, "Error %d (%s) listining"},
    {20014, "Error %d (%s) recieving"},
    {20015, "Error %d (%s) sending"},
    {20016, "Error %d (%s) starting up WinSock"},
    {20017, "No address specified"},
    {20018, "Socket not open"},
    {20019, "Can't do reverse lookup on address 0.0.0.0"},
    {20020, "Socket Already opened"},
    {20021, "Datagram exceeds Winsock's max UDP packet size"},
    {20022, "Winsock DLL Already Loaded, Cannot change name"},
    {20023, "Invalid type for a Stream socket"},
    {20024, "Invalid type for a Datagram socket"},
    {20025, "Error %d (%s) peeking"},
    {20026, "No Socket Class Defined"},
});

// ErrorText binary-searches this table, so an entry added out of order fails the build here
// instead of never being found.
static_assert(std::is_sorted(kErrorTable.begin(), kErrorTable.end(),
                             [](const TErrorEntry &a, const TErrorEntry &b) { return a.code < b.code; }));

// Every text handed out is cut to this many characters, matching the limit of 255 that the header
// states.
constexpr std::size_t kMaxText = 255;

std::string Cut(std::string s) {
  if (s.size() > kMaxText) s.resize(kMaxText);
  return s;
}

// Fills each %d with the code and each %s with its text, in the order they
// stand; "%%" is a literal percent sign.
std::string Fill(std::string_view pattern, std::int32_t code, const std::string &text) {
  std::string out;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    // A '%' that is the last character has no letter after it and is copied as is, and so is a '%'
    // followed by any other letter.
    if (pattern[i] == '%' && i + 1 < pattern.size()) {
      char c = pattern[i + 1];
      if (c == 'd' || c == 'D') {
        out += std::to_string(code);
        ++i;
        continue;
      }
      if (c == 's' || c == 'S') {
        out += text;
        ++i;
        continue;
      }
      if (c == '%') {
        out += '%';
        ++i;
        continue;
      }
    }
    out += pattern[i];
  }
  return out;
}

}  // namespace

std::string ErrorText(std::int32_t code) {
  if (code == 0) return {};
  // lower_bound finds the first entry not below the code, and only an exact match counts. So
  // 10005, which falls between 10004 and 10009, becomes "Unknown Error 10005".
  auto it = std::lower_bound(kErrorTable.begin(), kErrorTable.end(), code,
                             [](const TErrorEntry &e, std::int32_t c) { return e.code < c; });
  if (it != kErrorTable.end() && it->code == code) return Cut(std::string(it->text));
  return Cut("Unknown Error " + std::to_string(code));
}

std::string SocketErrorMessage(std::int32_t error, std::int32_t message) {
  std::string m = ErrorText(message);
  // Message 0 has no text, so the error alone is reported: (10056, 0) gives "Socket is already
  // connected".
  if (m.empty()) return ErrorText(error);
  // The placeholder test works on an upper-cased copy, so %d and %D both count; Fill accepts both
  // cases as well.
  std::string upper = m;
  for (char &c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  if (upper.find("%D") != std::string::npos || upper.find("%S") != std::string::npos) {
    // For (10061, 20008) the pattern becomes "Error 10061 (Connection refused) connecting". The
    // filled text is cut again, because the inserted error text can lengthen it.
    return Cut(Fill(m, error, ErrorText(error)));
  }
  // A message without placeholders, such as 20017, is returned alone and its error code is
  // ignored.
  return m;
}

void RaiseSocketError(std::int32_t error, std::int32_t message) {
  throw ESockError(SocketErrorMessage(error, message));
}

}  // namespace tumbler

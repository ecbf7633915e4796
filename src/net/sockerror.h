#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace tumbler {

// The socket layer's failure: a fixed English text, nothing else.
class ESockError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Messages of the layer; the Winsock codes themselves are in wsapi.h.
enum : std::int32_t {
  sockErrFindAddress = 20001,
  sockErrCallGetHostByAddr = 20002,
  sockErrCallGetHostByName = 20003,
  sockErrCallGetServByName = 20004,
  sockErrCallGetServByPort = 20005,
  sockErrFindHost = 20006,
  sockErrBind = 20007,
  sockErrConnect = 20008,
  sockErrCreate = 20009,
  sockErrGetPeerName = 20010,
  sockErrGetSockName = 20011,
  sockErrBytesAvailable = 20012,
  sockErrListen = 20013,
  sockErrRecv = 20014,
  sockErrSend = 20015,
  sockErrStartup = 20016,
  sockErrNoAddress = 20017,
  sockErrNotOpen = 20018,
  sockErrReverseZero = 20019,
  sockErrAlreadyOpen = 20020,
  sockErrDatagramSize = 20021,
  sockErrLibraryLoaded = 20022,
  sockErrStreamType = 20023,
  sockErrDatagramType = 20024,
  sockErrPeek = 20025,
  sockErrNoClass = 20026,
};

// The text of an error or message code, at most 255 characters; "" for 0.
std::string ErrorText(std::int32_t code);

// Throws ESockError with the message filled in with the error and its text.
[[noreturn]] void RaiseSocketError(std::int32_t error, std::int32_t message);

// The text RaiseSocketError would throw.
std::string SocketErrorMessage(std::int32_t error, std::int32_t message);

}  // namespace tumbler

// raw_socket_port.h - the TCP port on which SCPI instruments take program messages over a raw
// socket, where a server listens and a client looks unless told otherwise.
#pragma once

#include <cstdint>

namespace scpi {

inline constexpr std::uint16_t kRawSocketPort = 5025;

}  // namespace scpi

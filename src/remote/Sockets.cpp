/*
 * Writes a peer as host and port, with brackets round a host that holds a colon, so that the port
 * stays distinct.
 */
#include "remote/Sockets.h"

namespace lorvex::remote::net {

std::string Peer::text() const {
  const std::string h = host.find(':') != std::string::npos ? "[" + host + "]" : host;
  return h + ":" + std::to_string(port);
}

}  // namespace lorvex::remote::net

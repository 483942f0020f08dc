#pragma once
// Where the server listens, as an operator writes it: "PORT", "ADDR:PORT" or
// "[IPv6]:PORT". Without an address it is the loopback one; "localhost" means 127.0.0.1.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lorvex::remote {

struct ListenAddress {
  static constexpr std::uint16_t kDefaultPort = 5025;  // LXI's port for SCPI over a raw socket

  std::string host = "127.0.0.1";
  std::uint16_t port = kDefaultPort;  // 0: any free port
  // "127.0.0.1:5025", "[::1]:5025"
  std::string text() const;
};

// No value, and `why` says what is wrong, for a text of none of the forms above or a
// port outside 0..65535. Whether the address is one of this host's is for the socket layer to say.
std::optional<ListenAddress> parseListenAddress(std::string_view text, std::string* why = nullptr);

}  // namespace lorvex::remote

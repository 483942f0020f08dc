/*
 * Converts between a listening address and its text, with brackets around an IPv6 host so that its
 * colons stay apart from the one before the port.
 */
#include "remote/ListenAddress.h"

#include "link/NumberText.h"

namespace lorvex::remote {

std::string ListenAddress::text() const {
  const std::string h = host.find(':') != std::string::npos ? "[" + host + "]" : host;
  return h + ":" + std::to_string(port);
}

std::optional<ListenAddress> parseListenAddress(std::string_view text, std::string* why) {
  auto fail = [&](const std::string& reason) -> std::optional<ListenAddress> {
    if (why) *why = reason;
    return std::nullopt;
  };
  ListenAddress out;
  // Without a colon the whole text is the port and the default host stays.
  std::string_view portText = text;
  if (!text.empty() && text.front() == '[') {
    const auto close = text.find(']');
    if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':')
      return fail("an IPv6 address is written [ADDR]:PORT");
    // For "[::1]:5025" close is 4: the host is "::1" and the port text starts at 6.
    out.host = std::string(text.substr(1, close - 1));
    portText = text.substr(close + 2);
  } else if (const auto colon = text.rfind(':'); colon != std::string_view::npos) {
    // A second colon means a bare IPv6 address, whose last group could pass for a port.
    if (text.find(':') != colon) return fail("an IPv6 address is written [ADDR]:PORT");
    out.host = std::string(text.substr(0, colon));
    portText = text.substr(colon + 1);
  }
  if (out.host.empty()) return fail("the address before ':' is empty");
  if (out.host == "localhost") out.host = "127.0.0.1";
  const auto port = numtext::parseFromCharsInt(portText);
  if (!port || *port < 0 || *port > 65535) return fail("the port must be a number from 0 to 65535");
  out.port = static_cast<std::uint16_t>(*port);
  return out;
}

}  // namespace lorvex::remote

#include "remote/ClientState.h"

namespace lorvex::remote {

void ClientState::fail(const ScpiError& error) {
  errors.push(error);
  // The hundreds of the code tell its class.
  const int c = -error.code;
  if (c >= 100 && c < 200) eventStatus |= esr::kCommandError;
  else if (c >= 200 && c < 300) eventStatus |= esr::kExecutionError;
  else if (c >= 300 && c < 400) eventStatus |= esr::kDeviceError;
  else if (c >= 400 && c < 500) eventStatus |= esr::kQueryError;
}

std::uint8_t ClientState::statusByte() const {
  std::uint8_t s = 0;
  if (errors.size() > 0) s |= stb::kErrorQueue;
  if (eventStatus & eventEnable) s |= stb::kEventStatus;
  if (s & serviceEnable & ~stb::kRequestService) s |= stb::kRequestService;
  return s;
}

}  // namespace lorvex::remote

#pragma once
// The remote control's settings, as lines of Configuration.txt (in the store) and the
// environment:
//
//   REMOTETOKEN=secret        the access token; LORVEX_REMOTE_TOKEN, when set, comes first.
//                             Read when the server starts, never shown or logged
//   REMOTERAWWRITE=FALSE      refuses :ITLA:REGister r,d (raw register writes)
//   REMOTEOUTPUTON=FALSE      refuses :OUTPut ON
//   REMOTEIDLE=S              the idle time-out of a client in seconds (default 600)
//   REMOTECLIENTS=N           how many clients at once, 1 to 64 (default 8)
//
// FALSE, OFF, NO and 0 refuse, in any case; anything else, or no line, allows.

#include <chrono>
#include <cstddef>
#include <string>

namespace lorvex {
class Parameters;
}

namespace lorvex::remote::settings {

inline constexpr const char* kTokenVariable = "LORVEX_REMOTE_TOKEN";
inline constexpr char REMOTETOKEN[] = "REMOTETOKEN";
inline constexpr char REMOTERAWWRITE[] = "REMOTERAWWRITE";
inline constexpr char REMOTEOUTPUTON[] = "REMOTEOUTPUTON";
inline constexpr char REMOTEIDLE[] = "REMOTEIDLE";
inline constexpr char REMOTECLIENTS[] = "REMOTECLIENTS";

// The token: the environment's, else the store's; empty when neither gives one.
std::string accessToken(const Parameters& parameters);
// Whether the switch `key` (REMOTERAWWRITE, REMOTEOUTPUTON) says no.
bool refused(const Parameters& parameters, const char* key);
std::chrono::milliseconds idleTimeout(const Parameters& parameters);
std::size_t maxClients(const Parameters& parameters);

}  // namespace lorvex::remote::settings

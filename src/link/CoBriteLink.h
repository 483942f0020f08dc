#pragma once
// Talking to the chassis in its own text: answers come in bursts with pauses.

#include <chrono>
#include <cstddef>
#include <string>

namespace lorvex {

class LinkContext;
class SerialPort;

// How far an answer may run. A chassis answers a command with a line or two (its
// identity is the longest) in one or two bursts; a port that sends past these
// bounds is not a chassis answering, and must not hold the caller forever.
struct AnswerBounds {
  std::chrono::milliseconds time{5000};  // from the call, first wait included
  std::size_t bytes = 4096;
};

// Waits `wait`; then, as long as bytes are waiting, reads them all and waits again.
// The answer is everything read (empty for a silent or failed port). A port that
// is still sending at a bound gets its answer cut there, the rest of its input
// discarded, and a console line saying so.
std::string collectAnswer(SerialPort& port, std::chrono::milliseconds wait, LinkContext& context,
                          AnswerBounds bounds = {});

bool writeText(SerialPort& port, const std::string& text);

// Why an opening through a chassis sent no login: on the console and, for the
// window, on the status line.
inline constexpr const char* kNoCoBritePassword =
    "No CoBrite password set: add the line COBRITEPASSWORD=<password> to Configuration.txt";

}  // namespace lorvex

/*
 * Gathers a text answer from a serial port by polling until one wait brings nothing new, within
 * bounds of time and size, and writes text to the port.
 */
#include "link/CoBriteLink.h"

#include <algorithm>
#include <thread>
#include <vector>

#include "link/LinkContext.h"
#include "link/SerialPort.h"

namespace lorvex {

std::string collectAnswer(SerialPort& port, std::chrono::milliseconds wait, LinkContext& context, AnswerBounds bounds) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + bounds.time;
  std::string answer;
  std::vector<std::uint8_t> buf;
  std::this_thread::sleep_for(std::min(wait, bounds.time));
  for (;;) {
    const long n = port.waiting();
    // One silent wait ends the answer, so a wait shorter than the device's pauses returns it
    // incomplete; an error reading counts as silence.
    if (n <= 0) return answer;
    if (answer.size() >= bounds.bytes || Clock::now() >= deadline) {
      port.discardInput();
      context.console("CoBrite answer cut after " + std::to_string(answer.size()) + " bytes: the port kept sending");
      return answer;
    }
    // With a bound of 100 bytes, 90 held and 30 waiting, this reads 10; the next pass discards the
    // rest.
    buf.resize(std::min(static_cast<std::size_t>(n), bounds.bytes - answer.size()));
    const long got = port.read(buf.data(), buf.size());
    if (got <= 0) return answer;
    answer.append(reinterpret_cast<const char*>(buf.data()), static_cast<std::size_t>(got));
    // Never sleep past the deadline: whatever waits then is cut, not waited for.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    std::this_thread::sleep_for(std::max(std::chrono::milliseconds(0), std::min(wait, left)));
  }
}

bool writeText(SerialPort& port, const std::string& text) {
  // Sends the bytes as they are; the caller supplies any terminator.
  return port.write(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

}  // namespace lorvex

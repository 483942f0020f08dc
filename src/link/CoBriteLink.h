#pragma once
// Talking to the chassis in its own text: answers come in bursts with pauses.

#include <chrono>
#include <string>

namespace lorvex {

class SerialPort;

// Waits `wait`; then, as long as bytes are waiting, reads them all and waits again.
// The answer is everything read (empty for a silent or failed port).
std::string collectAnswer(SerialPort& port, std::chrono::milliseconds wait);

bool writeText(SerialPort& port, const std::string& text);

}  // namespace lorvex

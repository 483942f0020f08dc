#include "link/CoBriteLink.h"

#include <thread>
#include <vector>

#include "link/SerialPort.h"

namespace lorvex {

std::string collectAnswer(SerialPort& port, std::chrono::milliseconds wait) {
  std::string answer;
  std::vector<std::uint8_t> buf;
  std::this_thread::sleep_for(wait);
  for (;;) {
    const long n = port.waiting();
    if (n <= 0) return answer;
    buf.resize(static_cast<std::size_t>(n));
    const long got = port.read(buf.data(), buf.size());
    if (got <= 0) return answer;
    answer.append(reinterpret_cast<const char*>(buf.data()), static_cast<std::size_t>(got));
    std::this_thread::sleep_for(wait);
  }
}

bool writeText(SerialPort& port, const std::string& text) {
  return port.write(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

}  // namespace lorvex

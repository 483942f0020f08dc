// lorvexctl: register requests, port listing and (as the console grows) connect,
// identify and polling, for lab scripts.

#include <cstdio>
#include <string>
#include <vector>

#include "CtlSupport.h"
#include "link/CommunicationLog.h"
#include "link/ITLAComms.h"
#include "link/ITLAConstants.h"
#include "link/SerialPort.h"
#include "state/Parameters.h"
#include "state/ParameterLinkContext.h"

using namespace lorvex;
using namespace lorvex::ctl;

namespace {

const char* kUsage =
    "usage: lorvexctl ports\n"
    "       lorvexctl --port PORT [--baud N] read REG [DATA]\n"
    "       lorvexctl --port PORT [--baud N] write REG DATA\n"
    "REG is 0..255, DATA 0..65535 (or -32768..-1, sent as two's complement);\n"
    "both decimal or 0x-hexadecimal. The default rate is 9600 baud.\n"
    "exit: 0 answered with status 0 (or an AEA string), 1 port error, 2 usage,\n"
    "      3 no answer, 4 answered with another status\n";

int usage(const std::string& problem) {
  if (!problem.empty()) std::fprintf(stderr, "lorvexctl: %s\n", problem.c_str());
  std::fputs(kUsage, stderr);
  return kExitUsage;
}

int listPorts() {
  const auto ports = listSerialPorts();
  if (ports.empty()) std::puts("no serial ports found");
  for (const auto& p : ports) std::printf("%s\t%s\n", p.device.c_str(), p.description.c_str());
  return kExitOk;
}

int registerRequest(const std::string& port, int baud, bool write, const std::vector<std::string>& args) {
  if (args.empty() || args.size() > 2 || (write && args.size() != 2))
    return usage(write ? "write takes REG and DATA" : "read takes REG and an optional DATA");
  const auto reg = parseNumber(args[0], 0, 255);
  if (!reg) return usage("register '" + args[0] + "' is not a number from 0 to 255");
  long data = 0;
  if (args.size() == 2) {
    const auto d = parseNumber(args[1], -32768, 65535);
    if (!d) return usage("data '" + args[1] + "' is not a number from -32768 to 65535");
    data = *d < 0 ? *d + 65536 : *d;
  }

  OpenResult opened = openSerialPort(port, baud, 0.25);
  if (!opened.port) {
    std::fprintf(stderr, "lorvexctl: %s\n", opened.message.c_str());
    return kExitPort;
  }
  Parameters parameters;
  ParameterLinkContext context(parameters);
  CommunicationLog log(context, "Logfiles");
  ITLAComms comms(log);
  const Reply reply = comms.ITLA(*opened.port, static_cast<int>(*reg), static_cast<int>(data), write ? 1 : 0);
  const int status = comms.ITLALastError();
  opened.port->close();

  std::printf("%s\n", describeReply(reply).c_str());
  std::printf("status: %d %s\n", status, statusName(status));
  std::printf("sent: %s\n", hexWord(comms.lastsend()).c_str());
  std::printf("received: %s\n", hexWord(comms.lastreceive()).c_str());
  if (reply == kNoAnswer) {
    std::printf("hint: no answer on %s at %d baud; check the cable, the power and the rate (--baud)\n", port.c_str(),
                baud);
    return kExitNoAnswer;
  }
  return status == ITLA_NOERROR ? kExitOk : kExitDeviceStatus;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string port;
  int baud = 9600;
  std::vector<std::string> rest;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return kExitOk;
    }
    if (a == "--port" || a == "--baud") {
      if (i + 1 >= args.size()) return usage(a + " needs a value");
      const std::string& v = args[++i];
      if (a == "--port") {
        port = v;
      } else {
        const auto b = parseNumber(v, 50, 4000000);
        if (!b) return usage("baud rate '" + v + "' is not a number");
        baud = static_cast<int>(*b);
      }
      continue;
    }
    rest.push_back(a);
  }
  if (rest.empty()) return usage("no command given");
  const std::string command = rest.front();
  rest.erase(rest.begin());
  if (command == "ports") return listPorts();
  if (command == "read" || command == "write") {
    if (port.empty()) return usage(command + " needs --port PORT");
    return registerRequest(port, baud, command == "write", rest);
  }
  return usage("unknown command '" + command + "'");
}

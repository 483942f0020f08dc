#include "CtlSession.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "link/ITLAConstants.h"
#include "state/Configuration.h"

namespace lorvex::ctl {

std::optional<std::string> chassisPassword() {
  if (const char* env = std::getenv("LORVEX_COBRITEPASSWORD"); env && *env) return std::string(env);
  std::ifstream in("Configuration.txt");
  std::string line;
  while (std::getline(in, line)) {
    std::string compact;
    for (char c : line)
      if (c != ' ' && c != '\r' && c != '\t') compact += c;
    if (compact.rfind("COBRITEPASSWORD=", 0) == 0) return compact.substr(16);
  }
  return std::nullopt;
}

CtlSession::CtlSession() {
  // Settings such as DETAILLOG come from the console's file when there is one;
  // a script run never creates or rewrites it.
  std::ifstream in("Configuration.txt");
  std::string line;
  while (std::getline(in, line))
    if (auto pair = Configuration::parseLine(line)) parameters.Add_Parameter(pair->first, pair->second);
  if (auto pw = chassisPassword()) parameters.Add_Parameter("COBRITEPASSWORD", *pw);
}

bool CtlSession::open(const std::string& port, std::optional<int> baud, bool chassis, bool verbose) {
  if (chassis) {
    router.ITLASetPlatform(false);
    if (!router.CheckCoBrite(port)) {
      std::fprintf(stderr, "lorvexctl: no chassis answered on %s (%s)\n", port.c_str(),
                   parameters.Get_Parameter("Message").toString().c_str());
      return false;
    }
    router.ITLASetPlatform(true);
    const bool ok = router.ITLAConnect(port);
    if (verbose || !ok) {
      const int status = router.ITLALastError();
      std::printf("chassis: %s, %s, slot %d; login %s\n", comms.dxMode() ? "DX" : "IDP", port.c_str(),
                  comms.coBriteSlot(), ok ? "accepted" : "refused");
      if (comms.dxMode()) std::printf("DXchannels: %s\n", parameters.Get_Parameter("DXchannels").toString().c_str());
      std::printf("status: %d %s\n", status, statusName(status));
    }
    return ok;
  }
  router.ITLASetPlatform(false);
  const bool ok = baud ? router.openFixed(port, *baud) : router.ITLAConnect(port);
  const int status = router.ITLALastError();
  if (!ok) {
    if (status == ITLA_ERROR_SERPORT) {
      std::fprintf(stderr, "lorvexctl: %s\n", router.lastOpenMessage().c_str());
    } else {
      std::printf("no device answered on %s at any rate (9600 to 115200 baud)\n", port.c_str());
      std::printf("status: %d %s\n", status, statusName(status));
    }
    return false;
  }
  if (verbose) {
    if (router.SCPIactive())
      std::printf("text (SCPI) device on %s at %d baud\n", port.c_str(), *router.ITLAGetBaudrate());
    else
      std::printf("register device on %s at %d baud\n", port.c_str(), *router.ITLAGetBaudrate());
    std::printf("status: %d %s\n", status, statusName(status));
  }
  return true;
}

}  // namespace lorvex::ctl

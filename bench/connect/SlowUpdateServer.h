#pragma once
// The update server for the connect benchmark: the tests' server, pages and
// certificates, answering each request only after a delay (a slow network).

#include <map>
#include <memory>
#include <string>

#include "Pages.h"
#include "TempDir.h"
#include "UpdateServer.h"
#include "state/VersionCheck.h"

namespace lorvex::bench {

class SlowUpdateServer {
 public:
  explicit SlowUpdateServer(double delaySeconds) {
    using namespace lorvex::testing;
    certs_ = makeCertificates(certDir_.path());
    writeFile(pages_.path() / "GUI_VERSION_STATUS", consolePage(kConsoleVersion, kConsoleEntries));
    writeFile(pages_.path() / "FW_VERSION_STATUS", standardFirmwarePage());
    server_ = std::make_unique<UpdateServer>(pages_.path(), certs_, false, "", delaySeconds);
  }

  // What the console's environment needs to ask this server.
  std::map<std::string, std::string> environment() const {
    return {{"LORVEX_UPDATE_SERVER", server_->address()}, {"LORVEX_CA_BUNDLE", certs_.ca.string()}};
  }

 private:
  lorvex::testing::TempDir certDir_;
  lorvex::testing::TempDir pages_;
  lorvex::testing::Certificates certs_;
  std::unique_ptr<lorvex::testing::UpdateServer> server_;
};

}  // namespace lorvex::bench

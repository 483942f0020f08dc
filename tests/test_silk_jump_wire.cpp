// The laser's output switching and Silk Jump table through lorvex-sim over a real
// pseudo-terminal, as the console's link meets them: options and run-time commands.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "LinkStack.h"
#include "SimProcess.h"
#include "WaitUntil.h"
#include "link/ITLAConstants.h"
#include "state/ParameterKeys.h"
#include "state/Parameters.h"
#include "state/SilkJump.h"

namespace {

using lorvex::Parameters;
using lorvex::testing::LinkStack;
using lorvex::testing::waitUntil;
namespace keys = lorvex::keys;

std::vector<double> downloadTable(lorvex::ITLARouting& router) {
  Parameters p;
  lorvex::SilkJumpDownload(router, p);
  std::vector<double> thz;
  const auto count = p.Get_Parameter(keys::SilkJump_Count).asInt();
  for (long long n = 0; count && n < *count; ++n)
    thz.push_back(p.Get_Parameter(lorvex::silkJumpFrequencyKey(n)).asNumber().value_or(0));
  return thz;
}

TEST(SimLaserWire, PreloadedTableAndCalibration) {
  sim::SimProcess sim(LORVEX_SIM_EXE, {"--jump-table", "4", "--calibrate-ms-per-channel", "1"});
  LinkStack s;
  ASSERT_TRUE(s.router.ITLAConnect(sim.port()));
  EXPECT_EQ(downloadTable(s.router), (std::vector<double>{191.5, 193.0, 194.5, 196.0}));

  ASSERT_EQ(s.router.ITLA(lorvex::REG_Sjumpcal, 3, 1), 3);
  ASSERT_EQ(s.router.ITLALastError(), lorvex::ITLA_NOERROR);
  ASSERT_TRUE(waitUntil([&] { return s.router.ITLA(lorvex::REG_Sjumpcal) == 0; }));
  EXPECT_EQ(downloadTable(s.router), (std::vector<double>{191.5, 193.75, 196.0}));

  sim.command("jump-table 1");
  ASSERT_TRUE(waitUntil([&] { return downloadTable(s.router).size() == 1; }));
  s.router.ITLADisconnect();
}

TEST(SimLaserWire, EnableRefusedOrPendingAsConfigured) {
  // Flags that stay up far longer than any load can delay the next request.
  sim::SimProcess sim(LORVEX_SIM_EXE, {"--refuse-enable", "--pending-ms", "3600000"});
  LinkStack s;
  ASSERT_TRUE(s.router.ITLAConnect(sim.port()));
  s.router.ITLA(lorvex::REG_Resena, 8, 1);
  EXPECT_EQ(s.router.ITLALastError(), lorvex::ITLA_EXERROR);

  // The flags stay up until switched off.
  sim.command("refuse-enable 0");
  ASSERT_TRUE(waitUntil([&] {
    s.router.ITLA(lorvex::REG_Resena, 8, 1);
    return s.router.ITLALastError() == lorvex::ITLA_NOERROR;
  }));
  EXPECT_EQ(s.router.ITLA(lorvex::REG_Nop).number() & 0xFF00, 0x0300);
  s.router.ITLA(lorvex::REG_Resena, 0, 1);
  EXPECT_EQ(s.router.ITLA(lorvex::REG_Nop), 0);

  sim.command("set 0x21 5");
  ASSERT_TRUE(waitUntil([&] { return s.router.ITLA(lorvex::REG_StatusW) == 5; }));
  s.router.ITLADisconnect();
}

}  // namespace

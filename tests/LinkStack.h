#pragma once
// The link objects as the console wires them, over a recording context, for tests.

#include "FakeLink.h"
#include "TempDir.h"
#include "link/CommunicationLog.h"
#include "link/ITLAComms.h"
#include "link/ITLARouting.h"
#include "link/SCPI.h"

namespace lorvex::testing {

struct LinkStack {
  RecordingContext ctx;
  TempDir dir;
  CommunicationLog log{ctx, dir.path()};
  ITLAComms comms{log, ctx};
  SCPI scpi;
  ITLARouting router{comms, scpi, ctx};
};

}  // namespace lorvex::testing

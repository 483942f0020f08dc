/*
 * Joins the command table to the console: the common rows get hooks made from `access`, then the
 * instrument's rows are added and their handlers bound. The handlers keep a reference to `access`,
 * not a copy, so its later changes reach them.
 */
#include "remote/ConsoleBinding.h"

#include "remote/CommonCommands.h"
#include "remote/DeviceReplies.h"
#include "remote/InstrumentCommands.h"
#include "remote/OutputCommands.h"
#include "remote/ReadingCommands.h"
#include "remote/RegisterCommands.h"
#include "remote/SourceCommands.h"
#include "state/ParameterKeys.h"
#include "state/Parameters.h"

namespace lorvex::remote {

Outcome identification(const ConsoleAccess& access) {
  if (!access.registerDevice()) return noDevice();
  std::string answer;
  for (const char* key : {keys::Manufacturer, keys::Model, keys::Serial, keys::Release}) {
    const Value v = access.parameters.Get_Parameter(key);
    // One missing field fails the whole answer, since a client that splits it at the commas would
    // take a shorter one for the wrong fields.
    if (!v.has_value()) return Outcome::fail(code::kHardwareMissing, "the device is not identified yet");
    std::string field = v.toString();
    for (char& ch : field)
      if (ch == ',') ch = ';';
    answer += (answer.empty() ? "" : ",") + field;
  }
  return Outcome::answer(answer);
}

void bindConsole(CommandTable& table, WriteLock& lock, const AccessToken& token, const ConsoleAccess& access) {
  addCommonCommands(table, lock, token,
                    {.identify = [&access] { return identification(access); },
                     .reset =
                         [&access](Call& c) {
                           // The outcome is kept first, so that the window is told to refresh even
                           // when switching off failed.
                           const Outcome o = switchOutputOff(access, c);
                           if (access.changed) access.changed();
                           return o;
                         },
                     .waitComplete = [&access](Call& c) { return waitForPendingFlags(access, c); }});
  // The rows come before the bindings, as a handler can be bound only to a row already in the
  // table.
  addInstrumentCommands(table);
  bindSourceCommands(table, access);
  bindOutputCommands(table, access);
  bindReadingCommands(table, access);
  bindRegisterCommands(table, access);
}

}  // namespace lorvex::remote

/*
 * Builds the ConsoleAccess of the running console from its core. It holds references into the
 * core, which must outlive it.
 */
#include "remote/ConsoleAccess.h"

#include "session/CoreContext.h"

namespace lorvex::remote {

ConsoleAccess consoleAccess(session::CoreContext& core) {
  return ConsoleAccess{
      .parameters = core.parameters,
      .measurements = core.measurements,
      .threads = core.threads,
      .transaction = [&router = core.router](const std::string& client) -> std::unique_ptr<RegisterLink> {
        return std::make_unique<ITLARouting::Transaction>(router.transaction(client));
      },
      .registerDevice = [&router = core.router] { return router.connected() && !router.SCPIactive(); },
  };
}

}  // namespace lorvex::remote

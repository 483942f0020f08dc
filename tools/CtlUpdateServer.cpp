/*
 * Builds the client for the update server from the console's settings and prints stored check
 * results for a reader. The settings are loaded into a throwaway parameter store, so the rest of
 * Configuration.txt does not leak into a session. The printing half only reads the parameters it
 * is given, so the checks must have run before it.
 */
#include "CtlUpdateServer.h"

#include <cstdio>
#include <filesystem>

#include "state/Configuration.h"
#include "state/Parameters.h"

namespace lorvex::ctl {

std::unique_ptr<UpdateServerClient> updateServerFetcher() {
  // A scratch store: only the two settings are wanted here.
  Parameters scratch;
  Configuration config(scratch, "Configuration.txt", nullptr);
  std::error_code ec;
  // The error_code overload makes a file system error count as "no file" instead of throwing.
  // Without the file the client is still made, from whatever updateServerSettings finds.
  if (std::filesystem::exists(config.file(), ec)) config.load_config();
  return makeUpdateServerClient(updateServerSettings(config));
}

void printKeys(const Parameters& parameters, std::initializer_list<const char*> keys) {
  for (const char* key : keys) {
    const Value v = parameters.Get_Parameter(key);
    if (!v.has_value()) continue;
    const std::string text = v.toString();
    if (text.find('\n') == std::string::npos) {
      std::printf("%s = %s\n", key, text.c_str());
      continue;
    }
    std::printf("%s =\n", key);
    std::size_t start = 0;
    // Empty lines inside the text are kept, but a final line end adds none: "a\n\nb\n" prints "a",
    // an empty line and "b". Moving `start` past the line end is what makes the loop advance.
    while (start < text.size()) {
      std::size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      std::printf("    %s\n", text.substr(start, end - start).c_str());
      start = end + 1;
    }
  }
}

}  // namespace lorvex::ctl

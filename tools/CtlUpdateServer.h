#pragma once
// lorvexctl's way to the maker's update server: the console's settings, with the
// environment overrides, and the checks' answers printed for a reader.

#include <memory>
#include <string>

#include "state/UpdateServerClient.h"

namespace lorvex {
class Parameters;
}

namespace lorvex::ctl {

// UPDATESERVER and CABUNDLE of Configuration.txt in the working directory (read,
// never written), overridden by LORVEX_UPDATE_SERVER and LORVEX_CA_BUNDLE.
std::unique_ptr<UpdateServerClient> updateServerFetcher();

// "KEY = value" for each key present; a text with line ends is printed one
// indented line per line.
void printKeys(const Parameters& parameters, std::initializer_list<const char*> keys);

}  // namespace lorvex::ctl

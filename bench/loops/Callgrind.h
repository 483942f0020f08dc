#pragma once
// Instruction counts of the register loops from valgrind's callgrind: the same binary
// given the same input runs the same instructions, where the time per transaction
// moves with the machine's load and the pty's wake-ups.

#include <optional>
#include <string>

#include "LinkLoops.h"

namespace lorvex::bench {

// The path of `program` in a folder of PATH; nothing when none holds it.
std::optional<std::string> findOnPath(const std::string& program);

// Runs `self --callgrind LOOP n` under `valgrind`'s callgrind, collecting only inside
// countedTransactions on the thread that calls it (the COMS writer's thread and the
// set-up stay out), and gives the instructions (Ir) per transaction; nothing when the
// run failed, with the reason in `error`.
std::optional<double> instructionsPerTransaction(const std::string& valgrind, const std::string& self, Loop loop,
                                                 long n, std::string& error);

}  // namespace lorvex::bench

#pragma once
// The line protocol of tessaly-ipc: one JSON call per input line, one JSON
// answer per output line, produced by dispatch_command exactly as the window
// shell uses it.

#include <iosfwd>
#include <string>
#include <string_view>

#include "core/command_bridge.hpp"

namespace tessaly::ipc {

// What a decoded call is handed to: dispatch_command, or a stand-in with the
// same contract (false and no answer for a name it does not know).
using CommandDispatch = bool (*)(const CommandCall&, const Reply&);

// Answers one input line: {"ok": VALUE} or {"err": TEXT}, compact, no newline.
// A line that is not a well-formed call gets an {"err": ...} saying why.
std::string answer_line(std::string_view line, CommandDispatch dispatch = &dispatch_command);

// The same answer, handed to `sink` in pieces as it is encoded: a large text
// answer is never held whole a second time.
void write_answer(std::string_view line, CommandDispatch dispatch, const TextSink& sink);

// Answers every line of `in` on `out`, in order, flushing after each answer.
void run_console(std::istream& in, std::ostream& out, CommandDispatch dispatch = &dispatch_command);

}  // namespace tessaly::ipc

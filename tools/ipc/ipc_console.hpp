#pragma once
// The line protocol of tessaly-ipc: one JSON call per input line, one JSON
// answer per output line, produced by dispatch_command exactly as the window
// shell uses it.

#include <iosfwd>
#include <string>
#include <string_view>

namespace tessaly::ipc {

// Answers one input line: {"ok": VALUE} or {"err": TEXT}, compact, no newline.
// A line that is not a well-formed call gets an {"err": ...} saying why.
std::string answer_line(std::string_view line);

// Answers every line of `in` on `out`, in order, flushing after each answer.
void run_console(std::istream& in, std::ostream& out);

}  // namespace tessaly::ipc

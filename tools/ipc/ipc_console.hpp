#pragma once
// The line protocol of tessaly-ipc: one JSON call per input line, one JSON
// answer per output line, produced by dispatch_command exactly as the window
// shell uses it.

#include <cstddef>
#include <iosfwd>
#include <string>
#include <string_view>

#include "core/command_bridge.hpp"

namespace tessaly::ipc {

// What a decoded call is handed to: dispatch_command, or a stand-in with the
// same contract (false and no answer for a name it does not know).
using CommandDispatch = bool (*)(const CommandCall&, const CommandControl&, const Reply&);

// How the console answers a scan.
enum class Reports {
  // Written out as the engine writes it, once its standard output holds
  // something other than white space (engine::ReportStream): the console
  // never holds the report.
  streamed,
  // Held until the engine has ended, then written out: the same bytes.
  held,
};

// Answers one input line: {"ok": VALUE} or {"err": TEXT}, compact, no newline.
// A line that is not a well-formed call gets an {"err": ...} saying why.
std::string answer_line(std::string_view line, CommandDispatch dispatch = &dispatch_command_with_control,
                        Reports reports = Reports::streamed);

// The same answer, handed to `sink` in pieces as it is encoded: a large text
// answer is never held whole a second time, and a streamed report not at
// all.
void write_answer(std::string_view line, CommandDispatch dispatch, const TextSink& sink,
                  Reports reports = Reports::streamed);

// The longest line the console reads, not counting its "\n" or "\r\n" end.
// A longer one is answered with an error and dropped as it is read, so what
// one line can cost is bounded here and not by the sender.
inline constexpr std::size_t kMaxLineBytes = std::size_t{256} << 20;

// What the line reader takes from the stream in one step: an over-long line
// costs at most the bound plus this, whatever its length.
inline constexpr std::size_t kLineReadChunkBytes = std::size_t{64} << 10;

enum class LineRead { line, too_long, end };

// Reads the next line of `in` into `line`, without its "\n" or "\r\n" end.
// A line longer than `max_bytes` is read to its end and dropped: `line` is
// left empty, never holds more than max_bytes + 1 bytes, and the answer is
// too_long. `end` means no line was left. Reads no further than the line's
// end, so an interactive caller gets each answer before it sends again.
LineRead read_line(std::istream& in, std::string& line, std::size_t max_bytes = kMaxLineBytes);

// Answers every line of `in` on `out`, in order, flushing after each answer:
// each is out before the next line is read. A large answer is written to
// `out` from a thread of the console's own (OutputWriter) while it is made.
void run_console(std::istream& in, std::ostream& out, CommandDispatch dispatch = &dispatch_command_with_control,
                 std::size_t max_line_bytes = kMaxLineBytes, Reports reports = Reports::streamed);

}  // namespace tessaly::ipc

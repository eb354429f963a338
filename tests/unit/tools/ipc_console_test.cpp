#include "ipc_console.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <istream>
#include <sstream>
#include <streambuf>
#include <vector>

#include "base64.hpp"
#include "core/json.hpp"
#include "output_writer.hpp"

namespace {

using tessaly::ipc::answer_line;
using tessaly::ipc::kLineReadChunkBytes;
using tessaly::ipc::LineRead;

constexpr std::string_view kTelemetryCall = R"({"cmd":"get_engine_telemetry"})";
constexpr std::string_view kTelemetryAnswer =
    R"({"ok":{"version":"0.2.0-sovereign","is_air_gapped":true,"engine_status":"Sovereign Disinfection Core Active"}})";

// Input made of parts, each repeated, made as it is read and handed out at
// most `piece` bytes per read, as a pipe would: a line of any length costs
// the test nothing, and a line comes in many reads.
class GeneratedInput : public std::streambuf {
 public:
  struct Part {
    std::string text;  // not empty
    std::size_t times = 1;
  };
  GeneratedInput(std::vector<Part> parts, std::size_t piece) : parts_(std::move(parts)), piece_(piece) {}

 protected:
  int_type underflow() override {
    buffer_.clear();
    while (buffer_.size() < piece_ && part_ < parts_.size()) {
      const Part& part = parts_[part_];
      const std::size_t n = std::min(piece_ - buffer_.size(), part.text.size() - offset_);
      buffer_.append(part.text, offset_, n);
      offset_ += n;
      if (offset_ < part.text.size()) continue;
      offset_ = 0;
      if (++repeated_ == part.times) {
        repeated_ = 0;
        ++part_;
      }
    }
    if (buffer_.empty()) return traits_type::eof();
    setg(buffer_.data(), buffer_.data(), buffer_.data() + buffer_.size());
    return traits_type::to_int_type(buffer_.front());
  }

 private:
  std::vector<Part> parts_;
  std::size_t piece_;
  std::size_t part_ = 0, offset_ = 0, repeated_ = 0;
  std::string buffer_;
};

// A telemetry call of exactly `length` bytes: its "args" (ignored) pads it.
std::string telemetry_call_of_length(std::size_t length) {
  const std::string head = R"({"cmd":"get_engine_telemetry","args":")";
  const std::string tail = R"("})";
  return head + std::string(length - head.size() - tail.size(), 'a') + tail;
}

TEST(IpcConsole, MalformedLinesGetAnErrorAndTheConsoleGoesOn) {
  std::istringstream in(
      "not json\n"
      "[\"execute_scan\"]\n"
      "{\"args\":{}}\n"
      "{\"cmd\":5}\n"
      "{\"cmd\":\"execute_scan\",\"args\":{},\"bytes\":\"AA==\"}\n"
      "{\"cmd\":\"execute_scan\",\"bytes\":\"not base64!\"}\n"
      "\n"
      "{\"cmd\":\"get_engine_telemetry\"}\r\n");
  std::ostringstream out;
  tessaly::ipc::run_console(in, out);
  EXPECT_EQ(out.str(),
            "{\"err\":\"tessaly-ipc: the line is not valid JSON\"}\n"
            "{\"err\":\"tessaly-ipc: a call must be a JSON object\"}\n"
            "{\"err\":\"tessaly-ipc: a call needs \\\"cmd\\\" with a string value\"}\n"
            "{\"err\":\"tessaly-ipc: a call needs \\\"cmd\\\" with a string value\"}\n"
            "{\"err\":\"tessaly-ipc: a call has \\\"args\\\" or \\\"bytes\\\", not both\"}\n"
            "{\"err\":\"tessaly-ipc: \\\"bytes\\\" is not valid base64\"}\n"
            "{\"err\":\"tessaly-ipc: the line is not valid JSON\"}\n"
            "{\"ok\":{\"version\":\"0.2.0-sovereign\",\"is_air_gapped\":true,"
            "\"engine_status\":\"Sovereign Disinfection Core Active\"}}\n");
}

TEST(IpcConsole, NoLineCrashesTheConsoleOrPassesForAnother) {
  const auto nested = [](std::size_t depth) {
    return R"({"cmd":"execute_scan","args":{"workspacePath":)" + std::string(depth, '[') +
           std::string(depth, ']') + "}}";
  };
  const std::string telemetry = R"({"cmd":"get_engine_telemetry"})";
  std::istringstream in(nested(20000) + "\n" +
                        // The call object and `args` take two levels.
                        nested(tessaly::kMaxJsonDepth - 2) + "\n" +
                        nested(tessaly::kMaxJsonDepth - 1) + "\n" +
                        telemetry + std::string("\0", 1) + "\n" +
                        telemetry + std::string("\0", 1) + R"({"cmd":"execute_scan"})" + "\n" +
                        telemetry + "\n");
  std::ostringstream out;
  tessaly::ipc::run_console(in, out);
  EXPECT_EQ(out.str(),
            "{\"err\":\"tessaly-ipc: the line has arrays and objects nested deeper than 128 levels\"}\n"
            "{\"err\":\"invalid args `workspacePath` for command `execute_scan`: invalid type: "
            "sequence, expected a string\"}\n"
            "{\"err\":\"tessaly-ipc: the line has arrays and objects nested deeper than 128 levels\"}\n"
            "{\"err\":\"tessaly-ipc: the line is not valid JSON\"}\n"
            "{\"err\":\"tessaly-ipc: the line is not valid JSON\"}\n"
            "{\"ok\":{\"version\":\"0.2.0-sovereign\",\"is_air_gapped\":true,"
            "\"engine_status\":\"Sovereign Disinfection Core Active\"}}\n");
}

TEST(IpcConsole, ALineUpToTheBoundIsAnsweredALongerOneRefusedAndTheNextAnswered) {
  constexpr std::size_t kChunk = kLineReadChunkBytes;
  struct Case {
    std::size_t bound;
    std::size_t length;    // of the call line, without its end
    std::string_view end;  // of the call line
    std::size_t piece;     // bytes per read
    bool answered;
  };
  const Case cases[] = {
      {64, 64, "\n", 4096, true},
      {64, 64, "\r\n", 4096, true},
      {64, 63, "\r\n", 1, true},
      {64, 65, "\n", 4096, false},
      {64, 64, "\r\r\n", 4096, false},  // the line holds a '\r' of its own
      {64, 100000, "\n", 4096, false},
      // Lines longer than one read of the reader, coming in many reads.
      {kChunk, kChunk, "\n", 1000, true},
      {kChunk, kChunk, "\r\n", 1000, true},
      {kChunk, kChunk + 1, "\n", 1000, false},
      {3 * kChunk, kChunk - 1, "\n", 1000, true},
      {3 * kChunk, kChunk + 1, "\r\n", 777, true},
      {3 * kChunk, 3 * kChunk, "\r\n", 777, true},
      {3 * kChunk, 3 * kChunk + 1, "\n", 777, false},
      {3 * kChunk, 10 * kChunk, "\r\n", 777, false},
  };
  for (const Case& c : cases) {
    GeneratedInput input({{telemetry_call_of_length(c.length) + std::string(c.end)},
                          {std::string(kTelemetryCall) + "\n"}},
                         c.piece);
    std::istream in(&input);
    std::ostringstream out;
    tessaly::ipc::run_console(in, out, &tessaly::dispatch_command_with_control, c.bound);
    const std::string refused =
        "{\"err\":\"tessaly-ipc: the line is longer than " + std::to_string(c.bound) + " bytes\"}";
    EXPECT_EQ(out.str(), (c.answered ? std::string(kTelemetryAnswer) : refused) + "\n" +
                             std::string(kTelemetryAnswer) + "\n")
        << "bound " << c.bound << ", line " << c.length << ", end " << c.end.size();
  }
}

TEST(IpcConsole, AnOverlongLineIsDroppedAsItIsReadNotHeld) {
  // 64 MiB of line against a bound of 1 MiB: the line is never held, so the
  // reader's string never grows past the bound (+ 1 for a "\r\n" end).
  constexpr std::size_t kBound = std::size_t{1} << 20;
  const std::string block(4096, 'x');
  GeneratedInput input({{block, (std::size_t{64} << 20) / block.size()},
                        {"\n" + std::string(kTelemetryCall) + "\n"},
                        {block, 1000}},  // the input ends inside an overlong line
                       65536);
  std::istream in(&input);
  std::string line;
  EXPECT_EQ(tessaly::ipc::read_line(in, line, kBound), LineRead::too_long);
  EXPECT_EQ(line, "");
  EXPECT_LE(line.capacity(), kBound + 1);
  EXPECT_EQ(tessaly::ipc::read_line(in, line, kBound), LineRead::line);
  EXPECT_EQ(line, kTelemetryCall);
  EXPECT_EQ(tessaly::ipc::read_line(in, line, kBound), LineRead::too_long);
  EXPECT_EQ(tessaly::ipc::read_line(in, line, kBound), LineRead::end);
  EXPECT_LE(line.capacity(), kBound + 1);
}

// A stand-in for the bridge: {"cmd":"text","args":N} answers a string of N
// bytes, a quote every 7 bytes so that its answer is longer than the text.
bool answer_text_of_length(const tessaly::CommandCall& call, const tessaly::CommandControl&,
                           const tessaly::Reply& reply) {
  if (call.name != "text") return false;
  std::string text(std::get<tessaly::Json>(call.payload).get<std::size_t>(), 'y');
  for (std::size_t i = 3; i < text.size(); i += 7) text[i] = '"';
  reply(tessaly::CommandValue(tessaly::Json(std::move(text))));
  return true;
}

// Input that records, each time the console asks for more, how much of its
// output the console had flushed by then.
class WatchedInput : public std::streambuf {
 public:
  WatchedInput(std::vector<std::string> lines, const std::ostringstream& out) : lines_(std::move(lines)), out_(out) {}
  std::vector<std::size_t> seen;  // output size before each line was handed out

 protected:
  int_type underflow() override {
    if (next_ == lines_.size()) return traits_type::eof();
    seen.push_back(out_.view().size());
    std::string& line = lines_[next_++];
    setg(line.data(), line.data(), line.data() + line.size());
    return traits_type::to_int_type(line.front());
  }

 private:
  std::vector<std::string> lines_;
  std::size_t next_ = 0;
  const std::ostringstream& out_;
};

// Answers go out through blocks of the console's own: ones that end just
// before, at and after a block's end, or span several, come out whole and
// in order, and each is out before the console reads the next call.
TEST(IpcConsole, EveryAnswerIsOutWholeBeforeTheNextCallIsRead) {
  constexpr std::size_t kBlock = tessaly::ipc::OutputWriter::kBlockBytes;
  const std::size_t lengths[] = {0, 5, kBlock - 10, kBlock - 9, kBlock, kBlock + 1, 3 * kBlock + 12345, 7};
  std::vector<std::string> lines;
  std::string expected;
  std::vector<std::size_t> answered;  // the output's size after each answer
  for (const std::size_t length : lengths) {
    const std::string call = R"({"cmd":"text","args":)" + std::to_string(length) + "}";
    lines.push_back(call + "\n");
    expected += answer_line(call, &answer_text_of_length) + "\n";
    answered.push_back(expected.size());
  }
  std::ostringstream out;
  WatchedInput watched(lines, out);
  std::istream in(&watched);
  tessaly::ipc::run_console(in, out, &answer_text_of_length);
  EXPECT_TRUE(out.str() == expected) << out.str().size() << " bytes against " << expected.size();
  // Before the first line nothing was written; before each next one, every
  // answer so far (the reader asks once more at the end of the input).
  ASSERT_EQ(watched.seen.size(), lines.size());
  EXPECT_EQ(watched.seen[0], 0u);
  for (std::size_t i = 1; i < lines.size(); ++i) EXPECT_EQ(watched.seen[i], answered[i - 1]) << "before line " << i;
}

TEST(IpcConsole, CallsReachTheBridgeAsTheShellWouldMakeThem) {
  EXPECT_EQ(answer_line(R"({"cmd":"execute_scan","bytes":"3q2+7w=="})"),
            R"({"err":"invalid args `workspacePath` for command `execute_scan`: command execute_scan expected a value for key workspacePath but the IPC call used a bytes payload"})");
  EXPECT_EQ(answer_line(R"({"cmd":"execute_scan"})"),
            R"({"err":"invalid args `workspacePath` for command `execute_scan`: command execute_scan missing required key workspacePath"})");
  EXPECT_EQ(answer_line(R"({"cmd":"Execute_Scan","args":{"workspacePath":"/w"}})"),
            R"({"err":"Command Execute_Scan not found"})");
  EXPECT_EQ(answer_line(R"({"cmd":"get_engine_telemetry","args":"anything"})"),
            R"({"ok":{"version":"0.2.0-sovereign","is_air_gapped":true,"engine_status":"Sovereign Disinfection Core Active"}})");
}

TEST(Base64, DecodesWithOrWithoutPaddingAndRefusesGarbage) {
  EXPECT_EQ(tessaly::ipc::decode_base64("3q2+7w=="), (std::vector<std::uint8_t>{0xDE, 0xAD, 0xBE, 0xEF}));
  EXPECT_EQ(tessaly::ipc::decode_base64("3q2+7w"), (std::vector<std::uint8_t>{0xDE, 0xAD, 0xBE, 0xEF}));
  EXPECT_EQ(tessaly::ipc::decode_base64(""), (std::vector<std::uint8_t>{}));
  EXPECT_FALSE(tessaly::ipc::decode_base64("A"));
  EXPECT_FALSE(tessaly::ipc::decode_base64("ab-_"));
}

}  // namespace

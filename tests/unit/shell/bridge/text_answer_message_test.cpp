// A text answer as WebView2 gets it: a fixed header the bridge reads, then
// the text in UTF-16, converted once, never escaped.
#include "shell/bridge/webview2_transport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cuchar>
#include <string>

#include "platform/capture_buffer.hpp"
#include "support/memory_spill_file.hpp"

namespace {

using tessaly::shell::text_answer_message;
using tessaly::text::CheckedText;

// The C library's own conversion, as the reference: valid UTF-8 in, UTF-16 out.
std::u16string reference(const std::string& utf8) {
  std::mbstate_t state{};
  std::u16string out;
  const char* in = utf8.data();
  const char* const end = in + utf8.size();
  while (in < end) {
    char16_t unit = 0;
    const std::size_t used = std::mbrtoc16(&unit, in, static_cast<std::size_t>(end - in), &state);
    if (used == static_cast<std::size_t>(-3)) {  // the second half of a pair
      out.push_back(unit);
      continue;
    }
    EXPECT_LT(used, static_cast<std::size_t>(-3)) << "invalid UTF-8 at " << in - utf8.data();
    if (used >= static_cast<std::size_t>(-3)) break;
    out.push_back(unit);
    in += used == 0 ? 1 : used;  // (a NUL converts with 0)
  }
  return out;
}

TEST(TextAnswerMessage, IsTheHeaderThenTheTextAsUtf16) {
  EXPECT_EQ(text_answer_message<char16_t>(0x2a, true, CheckedText::decode("\xEF\xBB\xBF{\"caf\xC3\xA9\":\"\xF0\x9F\x98\x80\"}")),
            u"\u0001v000000000000002a\uFEFF{\"caf\u00e9\":\"\U0001F600\"}");
  EXPECT_EQ(text_answer_message<char16_t>(0xfedcba9876543210u, false, CheckedText::decode("")),
            u"\u0001efedcba9876543210");
  if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr) GTEST_SKIP() << "no UTF-8 locale for the reference";
  // A large text in many parts, whose ASCII runs and characters of every
  // length fall at every offset of the 8-byte steps.
  std::string large;
  for (int i = 0; large.size() < (1u << 20); ++i) {
    large += std::string(static_cast<std::size_t>(i % 11), 'a') + "\xC3\xA9" + std::string(static_cast<std::size_t>(i % 5), '"') +
             "\xE2\x82\xAC\xF0\x9F\x98\x80\xEF\xBF\xBD";
  }
  const CheckedText text = CheckedText::prefixed("Scan error: ", CheckedText::decode(large));
  const std::u16string expected = u"\u0001e0000000000000007" + reference("Scan error: " + large);
  EXPECT_TRUE(text_answer_message<char16_t>(7, false, text) == expected);

  // The same error gone on into a file past its first 64 KiB, read back a
  // few bytes at a time.
  tessaly::testing_support::MemorySpillFiles files{.faults = {.largest_read = 999}};
  tessaly::platform::CaptureBuffer buffer(tessaly::platform::CaptureBuffer::Keep::text);
  buffer.spill_after(std::size_t{64} << 10, files.maker());
  for (std::string_view rest = large; !rest.empty();) {
    const std::size_t n = std::min(std::size_t{4093}, rest.size());
    std::copy_n(rest.data(), n, buffer.room().data());
    buffer.commit(n);
    rest.remove_prefix(n);
  }
  const CheckedText spilled = CheckedText::prefixed("Scan error: ", buffer.take_text());
  ASSERT_TRUE(spilled.has_file_part());
  EXPECT_FALSE(tessaly::shell::holds_nul(spilled));
  EXPECT_TRUE(text_answer_message<char16_t>(7, false, spilled) == expected);
}

TEST(TextAnswerMessage, ANulIsFoundInAnyPart) {
  EXPECT_FALSE(tessaly::shell::holds_nul(CheckedText::prefixed("Scan error: ", CheckedText::decode("no nul"))));
  EXPECT_TRUE(tessaly::shell::holds_nul(CheckedText::prefixed("Scan error: ", CheckedText::decode(std::string("a\0b", 3)))));
}

}  // namespace

#include "platform/text.hpp"

#include <gtest/gtest.h>

#include <ostream>

#include <string>
#include <utility>

namespace {

using tessaly::text::decode_utf8_lossy;
using tessaly::text::is_blank;
using tessaly::text::trim_white_space;

const std::string R = "\xEF\xBF\xBD";  // U+FFFD

struct DecodeCase {
  const char* name;
  std::string input;
  std::string expected;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

class DecodeTest : public testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeTest, ReplacesEachMaximalInvalidSubpart) {
  EXPECT_EQ(decode_utf8_lossy(GetParam().input), GetParam().expected);
}

// The same inside ASCII runs of every length around the word size, where the
// scan switches between whole words and single bytes.
TEST_P(DecodeTest, SameInsideAsciiRuns) {
  for (std::size_t before = 0; before <= 33; ++before) {
    const std::string pad_before(before, 'a');
    const std::string pad_after(33 - before, 'z');
    EXPECT_EQ(decode_utf8_lossy(pad_before + GetParam().input + pad_after),
              pad_before + GetParam().expected + pad_after)
        << before << " bytes before";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Utf8, DecodeTest,
    testing::Values(
        DecodeCase{"empty", "", ""},
        DecodeCase{"ascii", "report\r\n", "report\r\n"},
        DecodeCase{"multibyte", "Gr\xC3\xBC\xC3\x9F \xE2\x82\xAC \xF0\x9F\x98\x80",
                   "Gr\xC3\xBC\xC3\x9F \xE2\x82\xAC \xF0\x9F\x98\x80"},
        DecodeCase{"lone_continuation", "a\x80" "b", "a" + R + "b"},
        DecodeCase{"invalid_leads", "\xC0\xC1\xF5\xFF", R + R + R + R},
        DecodeCase{"overlong_three_byte", "\xE0\x80\x80", R + R + R},
        DecodeCase{"surrogate", "\xED\xA0\x80", R + R + R},
        DecodeCase{"above_max", "\xF4\x90\x80\x80", R + R + R + R},
        DecodeCase{"truncated_at_end", "ok\xE2\x82", "ok" + R},
        DecodeCase{"truncated_four_byte_then_ascii", "\xF0\x9F\x98" "x", R + "x"},
        // Latin-1 text: each byte of 0x80 or more alone between ASCII.
        DecodeCase{"legacy_8_bit", "caf\xE9 na\xEFve \xA0x\xC3 \xF0.\xFF", "caf" + R + " na" + R + "ve " + R + "x" + R + " " + R + "." + R},
        // Invalid bytes every few bytes, across the 16-byte blocks that
        // valid runs are copied in.
        DecodeCase{"dense", [] {
                     std::string input;
                     for (int i = 0; i < 9; ++i) input += "abcd\xFF\xC3\xA9" "efghijk\xE2\x82";
                     return input;
                   }(),
                   [] {
                     std::string expected;
                     for (int i = 0; i < 9; ++i) expected += "abcd" + R + "\xC3\xA9" "efghijk" + R;
                     return expected;
                   }()},
        // Lone bytes among two-byte characters, and pairs of high bytes
        // that are no two-byte character: a cut three-byte sequence (one
        // U+FFFD), a lead before an invalid byte, an invalid byte before a
        // continuation, an overlong lead, three high bytes together. Each
        // with a block's worth of ASCII around it, so that it is alone in
        // the 16-byte blocks decoded at once.
        [] {
          const std::string gap = "0123456789abcdefg";
          const std::pair<std::string, std::string> items[] = {
              {"\xC3\xA9", "\xC3\xA9"}, {"\xFF", R}, {"\xC2\x80", "\xC2\x80"}, {"\xDF\xBF", "\xDF\xBF"},
              {"\xC3\xA9x\xFFy\xA9", "\xC3\xA9x" + R + "y" + R}, {"\xE2\x82", R}, {"\xC3\xFF", R + R},
              {"\xFF\xA9", R + R}, {"\xC1\x80", R + R}, {"\xC3\xA9\xA9", "\xC3\xA9" + R}, {"\xC3\xC3", R + R}};
          DecodeCase c{"lone_among_two_byte", gap, gap};
          for (const auto& [in, out] : items) {
            c.input += in + gap;
            c.expected += out + gap;
          }
          return c;
        }(),
        // The example the Unicode standard gives for maximal subparts.
        DecodeCase{"standard_example", "\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
                   "a" + R + R + R + "b" + R + "c" + R + R + "d"}),
    [](const testing::TestParamInfo<DecodeCase>& c) { return std::string(c.param.name); });

TEST(Decode, ValidInputIsMovedNotCopied) {
  std::string big(1 << 20, 'x');
  big += "\xE2\x9C\x93";
  const char* storage = big.data();
  const std::string out = decode_utf8_lossy(std::move(big));
  EXPECT_EQ(out.data(), storage);
  EXPECT_EQ(out.size(), (1u << 20) + 3);
}

TEST(Trim, RemovesEveryUnicodeWhiteSpaceAtTheEndsOnly) {
  const std::string all_white =
      "\t\n\v\f\r \xC2\x85\xC2\xA0\xE1\x9A\x80\xE2\x80\x80\xE2\x80\x81\xE2\x80\x82\xE2\x80\x83"
      "\xE2\x80\x84\xE2\x80\x85\xE2\x80\x86\xE2\x80\x87\xE2\x80\x88\xE2\x80\x89\xE2\x80\x8A"
      "\xE2\x80\xA8\xE2\x80\xA9\xE2\x80\xAF\xE2\x81\x9F\xE3\x80\x80";
  const std::string inner = "C:\\My Repo\xC2\xA0\xE2\x80\x83x";
  EXPECT_EQ(trim_white_space(all_white + inner + all_white), inner);
  EXPECT_TRUE(is_blank(all_white));
  EXPECT_TRUE(is_blank(""));
}

TEST(Trim, KeepsCharactersOutsideWhiteSpace) {
  // Zero-width space, byte order mark and next-to-white-space code points stay.
  for (const std::string edge : {"\xE2\x80\x8B", "\xEF\xBB\xBF", "\xE2\x80\x8C", "\x1F", "\xE3\x80\x81"}) {
    EXPECT_EQ(trim_white_space(" " + edge + " "), edge);
    EXPECT_FALSE(is_blank(edge));
  }
  EXPECT_EQ(trim_white_space(R + "\n"), R);
}

}  // namespace

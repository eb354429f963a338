#include "core/json.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "core/json_escape.hpp"
#include "platform/capture_buffer.hpp"
#include "platform/text.hpp"
#include "support/memory_spill_file.hpp"

namespace {

using tessaly::JsonReadError;
using tessaly::kMaxJsonDepth;
using tessaly::read_json;

// `depth` arrays inside one another around `core`: nest("[", "]", 2, "1") is [[1]].
std::string nest(std::string_view open, std::string_view close, std::size_t depth,
                 std::string_view core = "") {
  std::string text;
  for (std::size_t i = 0; i < depth; ++i) text.append(open);
  text.append(core);
  for (std::size_t i = 0; i < depth; ++i) text.append(close);
  return text;
}

TEST(ReadJson, ReadsValidTextAndRefusesWhatIsNotOneJsonValue) {
  struct Case {
    std::string text;
    bool valid;
  };
  for (const Case& c : {
           Case{R"({"cmd":"x","args":{"a":[1,2.5,null,true,"\u00e9"]}})", true},
           Case{" 42 ", true},
           Case{R"("a [ { string")", true},
           Case{"", false},
           Case{"{", false},
           Case{"{} {}", false},
           Case{"{}x", false},
           Case{std::string("{}\0", 3), false},
           Case{std::string("{\"cmd\":\"get_engine_telemetry\"}\0{\"cmd\":5}", 40), false},
           Case{std::string("\0{}", 3), false},
           Case{std::string("{\"a\":\"x\0y\"}", 11), false},
           Case{"\"\xC3\x28\"", false},
       }) {
    const auto value = read_json(c.text);
    EXPECT_EQ(value.has_value(), c.valid) << c.text;
    if (!c.valid && !value) {
      EXPECT_EQ(value.error(), JsonReadError::invalid) << c.text;
    }
  }
}

TEST(ReadJson, NestingIsBoundedWhateverTheContainers) {
  // Brackets inside strings, escaped quotes included, are text, not nesting.
  const std::string bracket_text = "\"\\\"" + std::string(100000, '[') + "\"";
  ASSERT_TRUE(read_json(bracket_text));

  struct Case {
    std::string text;
    std::expected<void, JsonReadError> outcome;
  };
  const auto too_deep = std::unexpected(JsonReadError::too_deep);
  for (const Case& c : {
           Case{nest("[", "]", kMaxJsonDepth), {}},
           Case{nest("{\"a\":", "}", kMaxJsonDepth - 1, "{}"), {}},
           Case{nest("[{\"k\":", "}]", kMaxJsonDepth / 2, "0"), {}},
           Case{nest("[", "]", kMaxJsonDepth, bracket_text), {}},
           Case{nest("[", "]", kMaxJsonDepth + 1), too_deep},
           Case{nest("{\"a\":", "}", kMaxJsonDepth, "{}"), too_deep},
           Case{nest("[{\"k\":", "}]", kMaxJsonDepth / 2, "[]"), too_deep},
           // Too deep is found before the text turns out to be cut short.
           Case{std::string(20000, '['), too_deep},
           Case{nest("[", "]", 20000), too_deep},
           Case{nest("{\"a\":", "}", 20000, "1"), too_deep},
       }) {
    const auto value = read_json(c.text);
    if (c.outcome) {
      EXPECT_TRUE(value) << c.text.substr(0, 40);
    } else {
      ASSERT_FALSE(value) << c.text.substr(0, 40);
      EXPECT_EQ(value.error(), c.outcome.error()) << c.text.substr(0, 40);
    }
  }
}

TEST(ReadJson, AValueAtTheLimitCanBeDumpedCopiedAndDestroyed) {
  const std::string text = nest("[{\"k\":", "}]", kMaxJsonDepth / 2, "\"leaf\"");
  auto value = read_json(text);
  ASSERT_TRUE(value);
  const tessaly::Json copy = *value;
  EXPECT_EQ(copy.dump(), text);
}

// The escaper must write what dump writes, byte for byte.
std::string dumped(std::string_view text) {
  return "<" + tessaly::dump_json(tessaly::Json(std::string(text))) + ">";
}

TEST(WrapJsonString, WritesWhatDumpWrites) {
  using tessaly::wrap_json_string;
  std::string every_byte;
  for (int c = 0; c < 256; ++c) every_byte.push_back(static_cast<char>(c));
  for (const std::string& text :
       {std::string(), std::string("plain report"), std::string("\"quoted\" back\\slash /slash"),
        std::string("\b\f\n\r\t\x01\x1f\x7f", 8), std::string(1, '\0'), std::string("caf\xC3\xA9 \xF0\x9F\x98\x80"),
        every_byte, std::string("ok\xFF\xC3"), std::string(100, '"'), std::string(100, '\x1e')}) {
    EXPECT_EQ(wrap_json_string("<", text, ">"), dumped(text));
  }
  EXPECT_EQ(wrap_json_string("", "a\"b", ""), R"("a\"b")");
}

// Random texts from an alphabet heavy in what gets escaped or replaced,
// compared with dump: clean runs of every length end on every kind of byte.
TEST(WrapJsonString, MatchesDumpOnRandomTexts) {
  const std::string_view pieces[] = {"a", "bcdefgh", "\"", "\\", "/", "\n", "\x1f", "\x7f", "\xC3\xA9",
                                     "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xFF", "\xC3", "\xE2\x82", "\x80",
                                     std::string_view("\0", 1), "\xED\xA0\x80", "\xEF\xBF\xBD"};
  std::mt19937 random(20261214);
  std::uniform_int_distribution<std::size_t> pick(0, std::size(pieces) - 1);
  std::uniform_int_distribution<int> length(0, 40);
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    for (int n = length(random); n > 0; --n) text.append(pieces[pick(random)]);
    ASSERT_EQ(tessaly::wrap_json_string("<", text, ">"), dumped(text)) << testing::PrintToString(text);
  }
}

std::string written_in_pieces(std::string_view prefix, std::string_view text, std::string_view suffix,
                              std::size_t* pieces = nullptr) {
  std::string out;
  tessaly::write_json_string(prefix, text, suffix, [&](std::string_view piece) {
    EXPECT_FALSE(piece.empty());
    out.append(piece);
    if (pieces != nullptr) ++*pieces;
  });
  return out;
}

// The streamed answer is the same bytes as the one-string answer, also when
// escapes and long clean runs meet the edges of its blocks.
TEST(WriteJsonString, WritesWhatWrapWrites) {
  std::string every_byte;
  for (int c = 0; c < 256; ++c) every_byte.push_back(static_cast<char>(c));
  std::string report;
  while (report.size() < (std::size_t{1} << 20)) {
    report.append("{\"file\":\"caf\xC3\xA9.js\",\"text\":\"a\\\\b\"}\n").append(report.size() % 7, '\x01');
    report.append(report.size() % 150001, 'x');  // clean runs longer than a block
  }
  for (const std::string& text : {std::string(), std::string("plain"), every_byte, std::string("ok\xFF\xC3"),
                                  std::string(200000, '"'), std::string(200000, '\x1e'), report}) {
    std::size_t pieces = 0;
    EXPECT_EQ(written_in_pieces("<", text, ">", &pieces), tessaly::wrap_json_string("<", text, ">"))
        << text.size();
    EXPECT_GE(pieces, 1u);
  }
  // A long answer comes in pieces, none of them holding all of it.
  std::size_t pieces = 0;
  EXPECT_EQ(written_in_pieces("", std::string(200000, '"'), "", &pieces).size(), 400002u);
  EXPECT_GT(pieces, 3u);
}

// Decoded text is written without a second check: the same bytes as the
// checking writers and dump write for the decoded string, whatever the
// parts' borders (where the capture's pieces were cut, near multi-byte
// sequences) and the writer's 64 KiB blocks fall.
TEST(WriteJsonString, CheckedTextIsWrittenAsTheCheckingWritersWriteIt) {
  const std::string_view alphabet[] = {"a", "bcdefghijklmnop", "\"", "\\", "\n", "\x01", "\xC3\xA9",
                                       "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xFF", "\xE2\x82", "\x80"};
  std::mt19937 random(20261215);
  std::uniform_int_distribution<std::size_t> pick(0, std::size(alphabet) - 1);
  std::uniform_int_distribution<std::size_t> read_size(1, 70000);
  for (const std::size_t size : {std::size_t{0}, std::size_t{5}, std::size_t{70000}, std::size_t{700000}}) {
    for (const bool broken : {false, true}) {
      std::string raw;
      while (raw.size() < size) {
        const std::string_view piece = alphabet[pick(random)];
        if (broken || tessaly::text::valid_utf8_prefix(piece) == piece.size()) raw.append(piece);
      }
      // Kept in pieces, and gone on into a file (read back a few bytes at
      // a time) past its first 1000 bytes.
      tessaly::platform::CaptureBuffer buffer(tessaly::platform::CaptureBuffer::Keep::text);
      tessaly::platform::CaptureBuffer spilled(tessaly::platform::CaptureBuffer::Keep::text);
      tessaly::testing_support::MemorySpillFiles files{.faults = {.largest_read = 999}};
      spilled.spill_after(1000, files.maker());
      for (std::string_view rest = raw; !rest.empty();) {
        const std::size_t n = std::min({std::size_t{64} << 10, read_size(random), rest.size()});
        for (auto* into : {&buffer, &spilled}) {
          std::copy_n(rest.data(), n, into->room().data());
          into->commit(n);
        }
        rest.remove_prefix(n);
      }
      const std::string decoded = tessaly::text::decode_utf8_lossy(raw);
      const std::string expected = dumped(decoded);
      for (const auto& text : {buffer.take_text(), spilled.take_text(), tessaly::text::CheckedText::decode(raw)}) {
        std::string written;
        tessaly::write_json_string("<", text, ">", [&](std::string_view piece) { written.append(piece); });
        EXPECT_TRUE(written == expected) << size << (broken ? " broken" : "") << ", " << text.part_count() << " parts";
        EXPECT_TRUE(tessaly::wrap_json_string("<", text, ">") == expected) << size;
      }
      EXPECT_EQ(files.made, decoded.size() > 1000 ? 1u : 0u) << size;
      EXPECT_TRUE(written_in_pieces("<", decoded, ">") == expected) << size;
    }
  }
  // Invalid bytes that decode to as many bytes as they are (a cut four-byte
  // sequence becomes one U+FFFD) are still decoded.
  for (const std::string raw : {"\xF0\x9F\x98", "a\xF0\x9F\x98 \xE3\x81\x80", "\xC3\xA9\xF0\x9F\x98\xF0\x9F\x98"}) {
    const std::string decoded = tessaly::text::decode_utf8_lossy(raw);
    ASSERT_EQ(decoded.size(), raw.size());
    EXPECT_EQ(tessaly::wrap_json_string("<", tessaly::text::CheckedText::decode(raw), ">"), dumped(decoded));
    EXPECT_EQ(tessaly::text::CheckedText::decode(raw).join(), decoded);
  }
}

// Every escaper this processor runs writes what dump writes: each byte that
// needs an escape at every place of a 64-byte vector, its halves and the
// tail after the last whole vector, and random texts dense in escapes,
// long control escapes and multi-byte characters.
TEST(JsonEscapers, EachWritesWhatDumpWrites) {
  const auto escaped = [](const tessaly::json_escape::Escaper& escaper, std::string_view text) {
    std::string out(6 * text.size() + tessaly::json_escape::kEscapeSlack + 2, '\0');
    out[0] = '"';
    char* end = escaper.write(text.data(), text.data() + text.size(), out.data() + 1);
    *end++ = '"';
    out.resize(static_cast<std::size_t>(end - out.data()));
    return out;
  };
  const auto dump = [](std::string_view text) { return tessaly::dump_json(tessaly::Json(std::string(text))); };
  const auto escapers = tessaly::json_escape::escapers();
  ASSERT_FALSE(escapers.empty());
  EXPECT_EQ(escapers.back().name, "words");

  std::mt19937 random(20261231);
  const std::string_view alphabet[] = {"a", "bcdefghijklmnopqrstuvwxyz0123456789", "\"", "\\", "/", "\n", "\t",
                                       "\b", "\f", "\r", "\x01", "\x1f", "\x7f", std::string_view("\0", 1),
                                       "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"};
  std::uniform_int_distribution<std::size_t> pick(0, std::size(alphabet) - 1);
  std::uniform_int_distribution<int> length(0, 90);
  for (const auto& escaper : escapers) {
    SCOPED_TRACE(std::string(escaper.name));
    for (int byte = 0; byte < 0x80; ++byte) {
      for (std::size_t at = 0; at < 140; ++at) {
        std::string text(140, 'x');
        text[at] = static_cast<char>(byte);
        ASSERT_EQ(escaped(escaper, text), dump(text)) << "byte " << byte << " at " << at;
      }
    }
    // A short escape in every lane but one long escape: the whole vector
    // takes the table.
    std::string mixed(128, '\n');
    mixed[77] = '\x02';
    EXPECT_EQ(escaped(escaper, mixed), dump(mixed));
    for (int round = 0; round < 5000; ++round) {
      std::string text;
      for (int n = length(random); n > 0; --n) text.append(alphabet[pick(random)]);
      ASSERT_EQ(escaped(escaper, text), dump(text)) << testing::PrintToString(text);
    }
  }
}

}  // namespace

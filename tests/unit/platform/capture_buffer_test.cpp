#include "platform/capture_buffer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <ostream>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "platform/text.hpp"
#include "support/memory_spill_file.hpp"
#include "support/moving_store.hpp"

namespace {

using tessaly::platform::CaptureBuffer;
using tessaly::testing_support::MovingStore;

// Feeds `bytes` to `buffer` as a reader would, at most `read_size` bytes a read
// (reads are checked as they land, so short ones cut sequences between them).
void fill(CaptureBuffer& buffer, std::string_view bytes, std::size_t read_size) {
  while (!bytes.empty()) {
    const auto room = buffer.room();
    ASSERT_GE(room.size(), 64u << 10);
    const std::size_t n = std::min({room.size(), read_size, bytes.size()});
    std::copy_n(bytes.data(), n, room.data());
    buffer.commit(n);
    bytes.remove_prefix(n);
  }
}

// The text kept in a store is the text kept in pieces, in one part that is
// the store's block.
void expect_stored_as_kept(std::string_view input, std::size_t read_size, const std::string& where) {
  CaptureBuffer stored(CaptureBuffer::Keep::text, nullptr, std::make_unique<MovingStore>());
  fill(stored, input, read_size);
  tessaly::text::CheckedText text = stored.take_text();
  const std::string expected = tessaly::text::decode_utf8_lossy(std::string(input));
  ASSERT_EQ(text.part_count(), expected.empty() ? 0u : 1u) << where;
  if (!expected.empty()) {
    EXPECT_NE(text.store(), nullptr) << where;
  }
  EXPECT_TRUE(std::move(text).join() == expected) << where;
}

struct Seam {
  const char* name;
  std::string around;  // placed across the end of the first 64 KiB
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const Seam& c, std::ostream* os) { *os << c.name; }

class CaptureSeamTest : public testing::TestWithParam<Seam> {};

// The storage grows in pieces; a sequence cut by a piece's end must decode
// as it would in one string, and the raw bytes must come back unchanged.
TEST_P(CaptureSeamTest, BytesAndTextAreTheSameAsInOneString) {
  const std::string& around = GetParam().around;
  for (std::size_t offset = 0; offset <= around.size(); ++offset) {
    std::string input((64u << 10) - offset, 'x');
    input += around;
    input += std::string(300u << 10, 'y') + around;  // and across later pieces' ends
    for (const std::size_t read_size : {std::size_t{1} << 30, std::size_t{4093}, std::size_t{7}}) {
      CaptureBuffer raw;
      CaptureBuffer text(CaptureBuffer::Keep::text);
      fill(raw, input, read_size);
      fill(text, input, read_size);
      const std::string bytes = raw.take();
      tessaly::text::CheckedText checked = text.take_text();
      // Each part is whole characters, valid on its own.
      for (std::size_t i = 0; i < checked.part_count(); ++i) {
        const std::string_view part = checked.part(i);
        EXPECT_EQ(tessaly::text::valid_utf8_prefix(part), part.size()) << "part " << i << ", offset " << offset;
      }
      EXPECT_EQ(checked.size(), tessaly::text::decode_utf8_lossy(input).size());
      const std::string decoded = std::move(checked).join();
      EXPECT_EQ(checked.size(), 0u);
      EXPECT_TRUE(bytes == input) << "offset " << offset << ", reads of " << read_size;
      EXPECT_TRUE(decoded == tessaly::text::decode_utf8_lossy(input))
          << "offset " << offset << ", reads of " << read_size;
      // Exactly what it holds: no spare capacity is handed over.
      EXPECT_LE(bytes.capacity(), std::max<std::size_t>(bytes.size(), 15));
      EXPECT_LE(decoded.capacity(), std::max<std::size_t>(decoded.size(), 15));
      // Taken means empty.
      EXPECT_EQ(raw.take(), "");
      expect_stored_as_kept(input, read_size, "stored, offset " + std::to_string(offset) + ", reads of " +
                                                  std::to_string(read_size));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Pieces, CaptureSeamTest,
    testing::Values(Seam{"four_byte", "a\xF0\x9F\x98\x80" "b"},
                    Seam{"three_byte_then_two_byte", "\xE2\x82\xAC\xC3\xA9"},
                    Seam{"truncated_then_ascii", "\xF0\x9F\x98" "z"},
                    Seam{"truncated_then_lead", "\xE2\x82\xE2\x82\xAC"},
                    Seam{"lone_continuations", "\x80\x80\x80\x80\x80"},
                    Seam{"invalid_leads", "\xFF\xC0\xF5"},
                    Seam{"four_continuations_after_lead", "\xF0\x90\x80\x80\x80\x80"}),
    [](const testing::TestParamInfo<Seam>& c) { return std::string(c.param.name); });

// A store's reads are as large as the pipe (1 MiB): invalid bytes, cut and
// four-byte characters at the edges of those reads, a broken text that
// breaks at its very first byte or only at its end, and outputs of nothing.
TEST(CaptureBuffer, StoredTextIsTheKeptTextAcrossReadsOfThePipesSize) {
  const std::size_t read = std::size_t{1} << 20;
  const std::string edges[] = {"\xFF", "\xF0\x9F\x98\x80", "\xF0\x9F\x98", "\xE2\x82\xE2\x82\xAC", "\xEF\xBB\xBF"};
  for (const std::string& edge : edges) {
    for (const std::size_t back : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{3}}) {
      // The edge across the first read's end, the second's (after the text
      // broke), and the output's end.
      std::string input(read - back, 'a');
      input += edge + std::string(read - edge.size(), 'b') + edge + "\xC3\xA9" + edge;
      expect_stored_as_kept(input, std::size_t{1} << 30, "edge of " + std::to_string(edge.size()) + " bytes, " +
                                                            std::to_string(back) + " back");
    }
  }
  // Every tenth byte invalid from the start, over many reads.
  std::string broken(3 * read + 12345, 'x');
  for (std::size_t i = 0; i < broken.size(); i += 10) broken[i] = '\xFF';
  expect_stored_as_kept(broken, std::size_t{1} << 30, "every tenth byte invalid");
  expect_stored_as_kept(broken, 4093, "every tenth byte invalid, short reads");
  expect_stored_as_kept("", 64, "nothing");
  expect_stored_as_kept("\xF0\x9F", 64, "a cut sequence alone");
}

TEST(CaptureBuffer, EmptyAndSmallOutputs) {
  CaptureBuffer raw;
  EXPECT_EQ(raw.take(), "");
  CaptureBuffer buffer(CaptureBuffer::Keep::text);
  EXPECT_EQ(buffer.take_text().part_count(), 0u);
  fill(buffer, "ok\xFF", 64);
  EXPECT_EQ(buffer.take_text().join(), "ok\xEF\xBF\xBD");
  EXPECT_EQ(buffer.take_text().join(), "");
}

}  // namespace

namespace {

// A text handed on as it is read (the console's report) is exactly the text
// that would have been kept: wherever reads cut it, whatever sits at a
// read's edge (an invalid byte, a four-byte character, the first byte that
// is not white space), and however much white space comes first.
TEST(CaptureBuffer, StreamedTextIsTheKeptTextWhereverReadsCutIt) {
  using tessaly::platform::TextStream;
  const std::string edges[] = {"\xFF", "\xF0\x9F\x98\x80", "\xF0\x9F\x98", "\xE2\x82", "\x80\x80", "\xC3\xA9", "x"};
  for (const std::string& edge : edges) {
    for (const std::size_t blank : {std::size_t{0}, std::size_t{5}, std::size_t{70000}}) {
      for (const std::size_t read_size : {std::size_t{1}, std::size_t{3}, std::size_t{7}, std::size_t{4093}}) {
        if (read_size < 4 && blank > 5) continue;  // (slow, and the same edges as with 5)
        // The edge at every offset around the first reads' ends, and again
        // after the valid text and a broken part.
        std::string input(blank, ' ');
        input += "\t\xE3\x80\x80";  // white space of three bytes
        for (std::size_t at = 0; at < 9; ++at) input += std::string(at, 'a') + edge + "\"q\"\n";
        input += std::string(100000, 'b') + edge + std::string(3, 'c') + edge;
        const std::string expected = tessaly::text::decode_utf8_lossy(input);

        std::string streamed;
        bool started = false;
        const TextStream stream{
            .takes = [&](std::string_view fresh) {
              EXPECT_TRUE(tessaly::text::valid_utf8_prefix(fresh) == fresh.size());
              started = !tessaly::text::is_blank(fresh);
              return started;
            },
            .write = [&](std::string_view text) {
              EXPECT_TRUE(started);
              EXPECT_TRUE(tessaly::text::valid_utf8_prefix(text) == text.size());
              streamed.append(text);
            },
        };
        CaptureBuffer buffer(CaptureBuffer::Keep::text, &stream);
        fill(buffer, input, read_size);
        EXPECT_EQ(buffer.take_text().size(), 0u);
        EXPECT_TRUE(buffer.streamed());
        EXPECT_TRUE(streamed == expected) << "edge " << edge.size() << " bytes, " << blank
                                          << " blank, reads of " << read_size;
      }
    }
  }
  // White space alone is never taken: it is kept, whole, for the caller.
  const TextStream never{.takes = [](std::string_view fresh) { return !tessaly::text::is_blank(fresh); },
                         .write = [](std::string_view) { ADD_FAILURE() << "blank text was streamed"; }};
  CaptureBuffer blank(CaptureBuffer::Keep::text, &never);
  const std::string spaces = std::string(200000, ' ') + "\xE3\x80\x80\n";
  fill(blank, spaces, 4093);
  EXPECT_FALSE(blank.streamed());
  EXPECT_TRUE(blank.take_text().join() == spaces);
}

}  // namespace

namespace {

using tessaly::testing_support::MemorySpillFile;
using tessaly::testing_support::MemorySpillFiles;
using tessaly::text::CheckedText;

// Small enough that the tests' texts spill early, at a place they choose.
constexpr std::size_t kHeld = 100000;
constexpr std::size_t kBlock = CheckedText::kFileBlock;

CheckedText spilled(std::string_view input, const tessaly::platform::SpillFileMaker& maker,
                    std::size_t read_size = std::size_t{1} << 30) {
  CaptureBuffer buffer(CaptureBuffer::Keep::text);
  buffer.spill_after(kHeld, maker);
  fill(buffer, input, read_size);
  return buffer.take_text();
}

// The blocks for_each_block hands on, joined, after checking each is whole
// characters and, for a text wholly in its file, no larger than kBlock.
std::string blocks_of(const CheckedText& text, const std::string& where, bool all_in_file = false) {
  std::string joined;
  text.for_each_block([&](std::string_view block) {
    EXPECT_FALSE(block.empty()) << where;
    if (all_in_file) {
      EXPECT_LE(block.size(), kBlock) << where;
    }
    EXPECT_EQ(tessaly::text::valid_utf8_prefix(block), block.size()) << where << ", block at " << joined.size();
    joined.append(block);
  });
  return joined;
}

// A text that goes on into a file past the threshold is the text held in
// memory, byte for byte: whatever falls at the threshold, at the file's
// block edges (where it is read back) and at the output's end, wherever
// reads cut it, however short the file's reads are.
TEST(CaptureSpill, ASpilledTextIsTheHeldTextWhereverItsEdgesFall) {
  const std::string edges[] = {"\xFF", "\xF0\x9F\x98\x80", "\xEF\xBB\xBF", "\xF0\x9F\x98", "\xE2\x82\xE2\x82\xAC"};
  for (const std::string& edge : edges) {
    const std::size_t decoded_edge = tessaly::text::decode_utf8_lossy(edge).size();
    for (std::size_t back = 0; back <= 4; ++back) {
      // The edge first, then ending `back` bytes before the threshold and
      // each of the file's first two block edges (offsets in the decoded
      // text, which the file holds from its start), then last.
      std::string input = edge;
      std::size_t decoded = decoded_edge;
      for (const std::size_t at : {kHeld, kBlock, 2 * kBlock}) {
        input.append(at - back - decoded, 'a').append(edge);
        decoded = at - back + decoded_edge;
      }
      input += std::string(5000, 'z') + edge;
      const std::string expected = tessaly::text::decode_utf8_lossy(input);
      for (const std::size_t read_size : {std::size_t{1} << 30, std::size_t{4093}}) {
        const std::string where = "edge of " + std::to_string(edge.size()) + " bytes, " + std::to_string(back) +
                                  " back, reads of " + std::to_string(read_size);
        MemorySpillFiles files{.faults = {.largest_read = read_size == 4093 ? 1000 : SIZE_MAX}};
        CheckedText text = spilled(input, files.maker(), read_size);
        ASSERT_TRUE(text.has_file_part()) << where;
        EXPECT_EQ(files.made, 1u) << where;
        EXPECT_TRUE(files.last->bytes() == expected) << where;
        EXPECT_EQ(text.size(), expected.size()) << where;
        EXPECT_TRUE(blocks_of(text, where, true) == expected) << where;
        EXPECT_TRUE(std::move(text).join() == expected) << where;
      }
    }
  }
  // Broken from its first byte to its last: every tenth byte invalid.
  std::string broken(5 * kHeld + 2 * kBlock, 'x');
  for (std::size_t i = 0; i < broken.size(); i += 10) broken[i] = '\xFF';
  MemorySpillFiles files;
  CheckedText text = spilled(broken, files.maker(), 4093);
  EXPECT_TRUE(text.has_file_part());
  EXPECT_TRUE(blocks_of(text, "every tenth byte invalid", true) == tessaly::text::decode_utf8_lossy(broken));
}

// Without a file (none can be made, or making one fails) the text stays in
// memory, the same text; and a text that never passes the threshold asks
// for no file at all.
TEST(CaptureSpill, NoFileToBeHadKeepsTheTextInMemory) {
  std::string input;
  while (input.size() < 3 * kHeld) input += "caf\xC3\xA9 \xF0\x9F\x98\x80 \xFF\xE2\x82 ";
  const std::string expected = tessaly::text::decode_utf8_lossy(input);
  std::size_t asked = 0;
  const tessaly::platform::SpillFileMaker none = [&]() -> std::unique_ptr<tessaly::platform::SpillFile> {
    ++asked;
    return nullptr;
  };
  const tessaly::platform::SpillFileMaker failing = [&]() -> std::unique_ptr<tessaly::platform::SpillFile> {
    ++asked;
    throw std::bad_alloc();
  };
  for (const auto* maker : {&none, &failing}) {
    asked = 0;
    CheckedText text = spilled(input, *maker, 4093);
    EXPECT_EQ(asked, 1u);  // once, not at every read after the threshold
    EXPECT_FALSE(text.has_file_part());
    EXPECT_TRUE(std::move(text).join() == expected);
  }
  // The threshold itself is still held; one byte more is not.
  MemorySpillFiles files;
  EXPECT_FALSE(spilled(std::string(kHeld, 'a'), files.maker()).has_file_part());
  EXPECT_EQ(files.made, 0u);
  EXPECT_TRUE(spilled(std::string(kHeld + 1, 'a'), files.maker()).has_file_part());
  EXPECT_EQ(files.made, 1u);
}

// A file that refuses a write (a full disk) keeps what it took before; the
// rest is held in memory after it, and the text is the same, whether the
// first write fails or one midway, before or after the text broke.
TEST(CaptureSpill, AWriteRefusedMidwayLosesNothing) {
  std::string input(3 * kHeld, 'a');
  for (std::size_t i = 0; input.size() < 3 * kBlock; ++i) {
    input += i % 9 == 0 ? "\xF0\x9F\x98\x80" : i % 13 == 0 ? "\xFF" : "\xC3\xA9 text ";
  }
  const std::string expected = tessaly::text::decode_utf8_lossy(input);
  for (const std::size_t room : {std::size_t{0}, std::size_t{70000}, kHeld + 1, kBlock + kBlock / 2}) {
    for (const std::size_t read_size : {std::size_t{1} << 30, std::size_t{4093}}) {
      const std::string where = "room for " + std::to_string(room) + ", reads of " + std::to_string(read_size);
      MemorySpillFiles files{.faults = {.room = room}};
      CheckedText text = spilled(input, files.maker(), read_size);
      ASSERT_EQ(files.made, 1u) << where;
      const std::string& written = *files.last_bytes;
      EXPECT_LE(written.size(), room) << where;
      EXPECT_TRUE(std::string_view(expected).starts_with(written)) << where;
      EXPECT_EQ(text.has_file_part(), !written.empty()) << where;
      EXPECT_TRUE(blocks_of(text, where) == expected) << where;
      EXPECT_TRUE(std::move(text).join() == expected) << where;
    }
  }
}

std::string large_text() {
  std::string input;
  while (input.size() < 2 * kBlock + 12345) input += "{\"f\":\"caf\xC3\xA9\",\"x\":\"\xF0\x9F\x98\x80\"}\n";
  return input;
}

// With a prefix before it (an error's), the file's part comes after it, in
// order; a caller that copies the file itself is offered it whole and the
// file is not read for it.
TEST(SpilledText, APrefixGoesFirstAndTheFileIsOfferedWhole) {
  const std::string input = large_text();
  MemorySpillFiles files{.faults = {.largest_read = 777}};
  const CheckedText text = CheckedText::prefixed("Scan error: ", spilled(input, files.maker()));
  ASSERT_TRUE(text.has_file_part());
  EXPECT_EQ(text.size(), 12 + input.size());
  std::vector<std::string> blocks;
  text.for_each_block([&](std::string_view block) { blocks.emplace_back(block); });
  ASSERT_GE(blocks.size(), 4u);
  EXPECT_EQ(blocks[0], "Scan error: ");
  std::string rest;
  for (std::size_t i = 1; i < blocks.size(); ++i) rest += blocks[i];
  EXPECT_TRUE(rest == input);

  const std::size_t reads = files.last->reads();
  std::string seen;
  std::uint64_t offered = 0;
  text.for_each_block([&](std::string_view block) { seen.append(block); },
                      [&](const tessaly::platform::SpillFile& file, std::uint64_t size) {
                        EXPECT_EQ(&file, files.last);
                        offered += size;
                        return true;
                      });
  EXPECT_EQ(seen, "Scan error: ");
  EXPECT_EQ(offered, input.size());
  EXPECT_EQ(files.last->reads(), reads);
  // Declined, the file is read after all.
  seen.clear();
  text.for_each_block([&](std::string_view block) { seen.append(block); },
                      [](const tessaly::platform::SpillFile&, std::uint64_t) { return false; });
  EXPECT_TRUE(seen == "Scan error: " + input);
}

TEST(SpilledText, IsBlankReadsTheFile) {
  // White space of three bytes (U+3000) across each of the file's block
  // edges: blank only when it is whole.
  std::string blank;
  for (const std::size_t edge : {kBlock, 2 * kBlock}) blank.append(edge - 1 - blank.size(), ' ').append("\xE3\x80\x80");
  blank += "\n\t";
  MemorySpillFiles files;
  EXPECT_TRUE(spilled(blank, files.maker()).is_blank());
  EXPECT_FALSE(spilled(blank + "x", files.maker()).is_blank());
  EXPECT_FALSE(spilled("x" + blank, files.maker()).is_blank());
  MemorySpillFiles unreadable{.faults = {.reads_fail = true}};
  EXPECT_FALSE(spilled(blank, unreadable.maker()).is_blank());
}

// A file that cannot be read back: for_each_block and join throw, and join
// leaves the text empty, as it does when it succeeds.
TEST(SpilledText, AnUnreadableFileThrows) {
  MemorySpillFiles files{.faults = {.reads_fail = true}};
  CheckedText text = CheckedText::prefixed("Scan error: ", spilled(large_text(), files.maker()));
  EXPECT_THROW(text.for_each_block([](std::string_view) {}), std::system_error);
  EXPECT_THROW((void)std::move(text).join(), std::system_error);
  EXPECT_EQ(text.size(), 0u);
  EXPECT_FALSE(text.has_file_part());
}

}  // namespace

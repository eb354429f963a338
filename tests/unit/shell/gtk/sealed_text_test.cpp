// Large answers go from the app to its web process extension in memory
// files. The receiving side maps or reads only files that cannot shrink
// under it (a shrunk file would crash a mapping's reader on its next read).
#include "shell/gtk/extension/sealed_text_gtk.hpp"

#include "platform/capture_buffer.hpp"
#include "platform/spill_file.hpp"
#include "platform/text.hpp"
#include "shell/gtk/extension/sealed_store_gtk.hpp"
#include "support/memory_spill_file.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using tessaly::platform::ScopedFd;
using tessaly::shell::gtk::map_sealed_text;
using tessaly::shell::gtk::read_sealed_text;
using tessaly::shell::gtk::sealed_text_size;
using tessaly::shell::gtk::write_sealed_text;

std::string_view view_of(GBytes* bytes) {
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  return {data, size};
}

TEST(SealedText, ComesBackWholeFromAFileNobodyCanChange) {
  std::string text(3 << 20, 'x');
  text.replace(0, 7, "\xEF\xBB\xBFh\xC3\xA9\0", 7);  // a byte order mark, é and a NUL
  text.back() = '\n';
  const ScopedFd file = write_sealed_text(text);
  ASSERT_TRUE(file);
  const int seals = ::fcntl(file.get(), F_GET_SEALS);
  EXPECT_EQ(seals & (F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL),
            F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL);
  EXPECT_EQ(::ftruncate(file.get(), 1), -1);
  EXPECT_EQ(::write(file.get(), "y", 1), -1);

  const tessaly::shell::gtk::BytesPtr mapped = map_sealed_text(file.get());
  ASSERT_TRUE(mapped);
  EXPECT_TRUE(view_of(mapped.get()) == text);
  ASSERT_EQ(sealed_text_size(file.get()), text.size());
  std::string read(text.size(), '?');
  ASSERT_TRUE(read_sealed_text(file.get(), read));
  EXPECT_TRUE(read == text);
  // A read that asks for more than the file holds fails (what it got is
  // not all of the text); one that asks for less gets the start.
  std::string longer(text.size() + 1, '?');
  EXPECT_FALSE(read_sealed_text(file.get(), longer));
  std::string head(5, '?');
  ASSERT_TRUE(read_sealed_text(file.get(), head));
  EXPECT_EQ(head, text.substr(0, 5));

  const ScopedFd empty = write_sealed_text("");
  ASSERT_TRUE(empty);
  const tessaly::shell::gtk::BytesPtr nothing = map_sealed_text(empty.get());
  ASSERT_TRUE(nothing);
  EXPECT_EQ(view_of(nothing.get()).size(), 0U);
  EXPECT_EQ(sealed_text_size(empty.get()), 0U);
  EXPECT_TRUE(read_sealed_text(empty.get(), {}));
}

TEST(SealedText, PartsGoInWholeAndInOrder) {
  // More parts than one write takes, empty ones among them, and parts that
  // split characters nowhere but are each a different size.
  std::vector<std::string> owned;
  std::string whole;
  for (int i = 0; i < 200; ++i) {
    owned.push_back(i % 7 == 3 ? std::string() : std::string(static_cast<std::size_t>(i * 131 % 9000), static_cast<char>('a' + i % 26)) + "\xC3\xA9");
    whole += owned.back();
  }
  owned.push_back(std::string(5 << 20, 'z'));
  whole += owned.back();
  const std::vector<std::string_view> parts(owned.begin(), owned.end());
  const ScopedFd file = write_sealed_text(parts);
  ASSERT_TRUE(file);
  const tessaly::shell::gtk::BytesPtr mapped = map_sealed_text(file.get());
  ASSERT_TRUE(mapped);
  EXPECT_EQ(view_of(mapped.get()).size(), whole.size());
  EXPECT_TRUE(view_of(mapped.get()) == whole);
}

// A report captured straight into a sealed file (the window's store): the
// file holds exactly the decoded text, sealed as write_sealed_text's are,
// and the text's one part is its bytes. A byte order mark first, invalid
// bytes and a four-byte character cut by the edges of reads, a file that
// grew many times.
TEST(SealedText, ACaptureStoredInAFileIsTheDecodedTextSealed) {
  std::string input = "\xEF\xBB\xBF{\"r\":\"";
  for (int i = 0; i < 40000; ++i) input += i % 97 == 0 ? "\xFF\xF0\x9F\x98\x80\xC3" : "caf\xC3\xA9 \xF0\x9F\x98\x80 ";
  input += "\xF0\x9F\x98";
  for (const std::size_t read_size : {std::size_t{1} << 30, std::size_t{4093}, std::size_t{3}}) {
    tessaly::platform::CaptureBuffer buffer(tessaly::platform::CaptureBuffer::Keep::text, nullptr,
                                            tessaly::shell::gtk::make_sealed_text_store());
    for (std::string_view rest = input; !rest.empty();) {
      const auto room = buffer.room();
      const std::size_t n = std::min({room.size(), read_size, rest.size()});
      std::copy_n(rest.data(), n, room.data());
      buffer.commit(n);
      rest.remove_prefix(n);
    }
    tessaly::text::CheckedText text = buffer.take_text();
    const std::string expected = tessaly::text::decode_utf8_lossy(input);
    auto* store = dynamic_cast<tessaly::shell::gtk::SealedTextStore*>(text.store());
    ASSERT_NE(store, nullptr);
    EXPECT_TRUE(text.part(0) == expected) << "reads of " << read_size;
    const ScopedFd file = store->take_file();
    ASSERT_TRUE(file);
    EXPECT_FALSE(store->take_file());
    // Sealed while the capture's mapping is still there: nothing can write
    // into it any more but that mapping, which the text never writes with.
    const int seals = ::fcntl(file.get(), F_GET_SEALS);
    EXPECT_EQ(seals & (F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_FUTURE_WRITE | F_SEAL_SEAL),
              F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_FUTURE_WRITE | F_SEAL_SEAL);
    EXPECT_EQ(::write(file.get(), "y", 1), -1);
    EXPECT_EQ(::ftruncate(file.get(), 1), -1);
    EXPECT_EQ(::mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, file.get(), 0), MAP_FAILED);
    text = {};  // the file lives on without the capture's mapping
    const tessaly::shell::gtk::BytesPtr mapped = map_sealed_text(file.get());
    ASSERT_TRUE(mapped);
    EXPECT_EQ(view_of(mapped.get()).size(), expected.size());
    EXPECT_TRUE(view_of(mapped.get()) == expected) << "reads of " << read_size;
    std::string read(expected.size(), '?');
    ASSERT_TRUE(read_sealed_text(file.get(), read));
    EXPECT_TRUE(read == expected) << "reads of " << read_size;
  }
}

// A real temporary file that counts the reads made through it.
class CountingSpillFile final : public tessaly::platform::SpillFile {
 public:
  explicit CountingSpillFile(std::unique_ptr<tessaly::platform::SpillFile> file) : file_(std::move(file)) {}
  bool append(std::string_view bytes) noexcept override { return file_->append(bytes); }
  std::uint64_t size() const noexcept override { return file_->size(); }
  std::size_t read_at(std::uint64_t offset, std::span<char> into) const override {
    ++reads;
    return file_->read_at(offset, into);
  }
  int descriptor() const noexcept override { return file_->descriptor(); }
  mutable std::size_t reads = 0;

 private:
  std::unique_ptr<tessaly::platform::SpillFile> file_;
};

// An error gone on into a temporary file, behind its prefix: the memory
// file holds exactly the text. The file's part is copied by the kernel
// (nothing of it read into this process), or, from a file without a
// descriptor, through blocks read a few bytes at a time.
TEST(SealedText, ATextWithAPartInAFileGoesInWhole) {
  std::string input = "\xEF\xBB\xBF";
  for (int i = 0; input.size() < (6u << 20); ++i) {
    input += i % 97 == 0 ? "\xFF\xF0\x9F\x98\x80\xC3" : "caf\xC3\xA9 \xF0\x9F\x98\x80 ";
  }
  const std::string expected = "Scan error: " + tessaly::text::decode_utf8_lossy(input);
  CountingSpillFile* real = nullptr;
  tessaly::testing_support::MemorySpillFiles in_memory{.faults = {.largest_read = 999}};
  const tessaly::platform::SpillFileMaker makers[] = {
      [&]() -> std::unique_ptr<tessaly::platform::SpillFile> {
        auto file = tessaly::platform::make_spill_file();
        if (file == nullptr) return nullptr;
        auto counting = std::make_unique<CountingSpillFile>(std::move(file));
        real = counting.get();
        return counting;
      },
      in_memory.maker(),
  };
  for (const auto& maker : makers) {
    tessaly::platform::CaptureBuffer buffer(tessaly::platform::CaptureBuffer::Keep::text);
    buffer.spill_after(std::size_t{64} << 10, maker);
    for (std::string_view rest = input; !rest.empty();) {
      const auto room = buffer.room();
      const std::size_t n = std::min(room.size(), rest.size());
      std::copy_n(rest.data(), n, room.data());
      buffer.commit(n);
      rest.remove_prefix(n);
    }
    const tessaly::text::CheckedText text = tessaly::text::CheckedText::prefixed("Scan error: ", buffer.take_text());
    ASSERT_TRUE(text.has_file_part());
    const ScopedFd file = tessaly::shell::gtk::write_sealed_text(text);
    ASSERT_TRUE(file);
    const int seals = ::fcntl(file.get(), F_GET_SEALS);
    EXPECT_EQ(seals & (F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL),
              F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL);
    const tessaly::shell::gtk::BytesPtr mapped = map_sealed_text(file.get());
    ASSERT_TRUE(mapped);
    EXPECT_EQ(view_of(mapped.get()).size(), expected.size());
    EXPECT_TRUE(view_of(mapped.get()) == expected);
    if (&maker == &makers[0]) {
      ASSERT_NE(real, nullptr) << "no temporary file could be made";
      EXPECT_EQ(real->reads, 0u);
    } else {
      EXPECT_GT(in_memory.last->reads(), 0u);
    }
  }
}

// A part in a file that cannot be read: no memory file.
TEST(SealedText, NoneWhenAPartInAFileCannotBeRead) {
  tessaly::testing_support::MemorySpillFiles unreadable{.faults = {.reads_fail = true}};
  tessaly::platform::CaptureBuffer buffer(tessaly::platform::CaptureBuffer::Keep::text);
  buffer.spill_after(10, unreadable.maker());
  const std::string input(60000, 'e');  // (room() has at least 64 KiB)
  std::copy_n(input.data(), input.size(), buffer.room().data());
  buffer.commit(input.size());
  const tessaly::text::CheckedText text = buffer.take_text();
  ASSERT_TRUE(text.has_file_part());
  EXPECT_FALSE(tessaly::shell::gtk::write_sealed_text(text));
}

TEST(SealedText, RefusesWhatCouldShrinkOrIsNoFile) {
  // A memory file that may still shrink, and one sealed only against growth.
  for (const int seals : {0, F_SEAL_GROW | F_SEAL_WRITE}) {
    const ScopedFd file(::memfd_create("open", MFD_CLOEXEC | MFD_ALLOW_SEALING));
    ASSERT_TRUE(file);
    ASSERT_EQ(::write(file.get(), "text", 4), 4);
    if (seals != 0) {
      ASSERT_EQ(::fcntl(file.get(), F_ADD_SEALS, seals), 0);
    }
    EXPECT_FALSE(map_sealed_text(file.get())) << "seals " << seals;
    EXPECT_FALSE(sealed_text_size(file.get())) << "seals " << seals;
  }
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  const ScopedFd read_end(ends[0]);
  const ScopedFd write_end(ends[1]);
  EXPECT_FALSE(map_sealed_text(read_end.get()));
  EXPECT_FALSE(map_sealed_text(-1));
  EXPECT_FALSE(sealed_text_size(read_end.get()));
  EXPECT_FALSE(sealed_text_size(-1));
}

}  // namespace

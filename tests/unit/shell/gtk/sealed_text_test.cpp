// Large answers go from the app to its web process extension in memory
// files. The receiving side maps only files that cannot shrink under the
// mapping (a shrunk file would crash the reader on its next read).
#include "shell/gtk/extension/sealed_text_gtk.hpp"

#include "platform/capture_buffer.hpp"
#include "platform/text.hpp"
#include "shell/gtk/extension/sealed_store_gtk.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace {

using tessaly::platform::ScopedFd;
using tessaly::shell::gtk::map_sealed_text;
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

  const ScopedFd empty = write_sealed_text("");
  ASSERT_TRUE(empty);
  const tessaly::shell::gtk::BytesPtr nothing = map_sealed_text(empty.get());
  ASSERT_TRUE(nothing);
  EXPECT_EQ(view_of(nothing.get()).size(), 0U);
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
    const int seals = ::fcntl(file.get(), F_GET_SEALS);
    EXPECT_EQ(seals & (F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL),
              F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL);
    text = {};  // the file lives on without the capture's mapping
    const tessaly::shell::gtk::BytesPtr mapped = map_sealed_text(file.get());
    ASSERT_TRUE(mapped);
    EXPECT_EQ(view_of(mapped.get()).size(), expected.size());
    EXPECT_TRUE(view_of(mapped.get()) == expected) << "reads of " << read_size;
  }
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
  }
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  const ScopedFd read_end(ends[0]);
  const ScopedFd write_end(ends[1]);
  EXPECT_FALSE(map_sealed_text(read_end.get()));
  EXPECT_FALSE(map_sealed_text(-1));
}

}  // namespace

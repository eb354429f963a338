// The temporary file a text too large to hold goes on into, on every
// platform: it holds what was written, reads back from any offset, and
// leaves nothing behind in the temporary folder once it is gone (on POSIX
// it has no name even while it lives).
#include "platform/spill_file.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <system_error>

#include "support/expected_texts.hpp"
#include "support/test_env.hpp"

namespace {

using namespace tessaly::testing_support;
using tessaly::platform::make_spill_file;

// The temporary folder for one scope, under each name the systems read.
struct ScopedTemporaryFolder {
  explicit ScopedTemporaryFolder(const fs::path& folder)
      : tmpdir("TMPDIR", folder.string()), tmp("TMP", folder.string()), temp("TEMP", folder.string()) {}
  ScopedEnv tmpdir;
  ScopedEnv tmp;
  ScopedEnv temp;
};

std::string read_all(const tessaly::platform::SpillFile& file, std::size_t chunk) {
  std::string bytes;
  std::string buffer(chunk, '\0');
  while (bytes.size() < file.size()) {
    const std::size_t n = file.read_at(bytes.size(), {buffer.data(), buffer.size()});
    EXPECT_GE(n, 1u);
    EXPECT_LE(n, chunk);
    bytes.append(buffer, 0, n);
  }
  return bytes;
}

TEST(SpillFile, HoldsWhatWasWrittenAndLeavesNothingBehind) {
  TempDir folder;
  const ScopedTemporaryFolder scoped(folder.path());
  {
    auto file = make_spill_file();
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->size(), 0u);
    // More than one call of the OS's takes at a time on some systems, in
    // appends of several sizes, one of them empty.
    std::string written;
    for (const std::size_t size : {std::size_t{5}, std::size_t{0}, std::size_t{3} << 20, std::size_t{70001}}) {
      std::string piece(size, '\0');
      for (std::size_t i = 0; i < size; ++i) piece[i] = static_cast<char>((written.size() + i) * 7 % 251);
      ASSERT_TRUE(file->append(piece));
      written += piece;
      EXPECT_EQ(file->size(), written.size());
    }
    EXPECT_TRUE(read_all(*file, 65536) == written);
    EXPECT_TRUE(read_all(*file, 4093) == written);
    // From an offset inside, a read stops at the end.
    std::array<char, 16> tail{};
    const std::size_t n = file->read_at(written.size() - 5, tail);
    EXPECT_EQ(std::string(tail.data(), n), written.substr(written.size() - 5));
    EXPECT_THROW((void)file->read_at(written.size(), tail), std::system_error);

    // A second file is a file of its own.
    auto other = make_spill_file();
    ASSERT_NE(other, nullptr);
    ASSERT_TRUE(other->append("other"));
    EXPECT_EQ(file->size(), written.size());
    EXPECT_EQ(read_all(*other, 64), "other");
    if (!tessaly::expected::kWindows) {
      EXPECT_TRUE(fs::is_empty(folder.path())) << "a spill file has a name";
    }
  }
  EXPECT_TRUE(fs::is_empty(folder.path())) << "a spill file was left behind";
}

TEST(SpillFile, NoneWhereTheTemporaryFolderIsMissing) {
  TempDir folder;
  const ScopedTemporaryFolder scoped(folder / "missing");
  EXPECT_EQ(make_spill_file(), nullptr);
}

}  // namespace

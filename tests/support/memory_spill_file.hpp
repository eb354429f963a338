#pragma once
// A temporary file (platform::SpillFile) in ordinary memory, for tests of
// texts that go on into one: it can refuse writes once it holds `room`
// bytes (a full disk), hand reads back a few bytes at a time, fail every
// read, and counts the reads it was asked for. A capture that lost or
// reordered bytes on the way into it, or read it back wrongly, shows.

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/capture_buffer.hpp"
#include "platform/spill_file.hpp"

namespace tessaly::testing_support {

struct SpillFaults {
  // Writes that would take the file past this many bytes are refused.
  std::size_t room = std::numeric_limits<std::size_t>::max();
  // The most one read hands back.
  std::size_t largest_read = std::numeric_limits<std::size_t>::max();
  bool reads_fail = false;
};

class MemorySpillFile final : public platform::SpillFile {
 public:
  explicit MemorySpillFile(SpillFaults faults = {}) : faults_(faults) {}

  bool append(std::string_view bytes) noexcept override {
    if (bytes.size() > faults_.room - bytes_->size()) return false;
    bytes_->append(bytes);
    return true;
  }
  std::uint64_t size() const noexcept override { return bytes_->size(); }
  std::size_t read_at(std::uint64_t offset, std::span<char> into) const override {
    ++reads_;
    if (faults_.reads_fail || offset >= bytes_->size()) {
      throw std::system_error(EIO, std::generic_category(), "reading a test file");
    }
    const std::size_t n = std::min({into.size(), faults_.largest_read, bytes_->size() - static_cast<std::size_t>(offset)});
    std::copy_n(bytes_->data() + offset, n, into.data());
    return n;
  }

  const std::string& bytes() const noexcept { return *bytes_; }
  // What it holds, shared: still there once the file is gone.
  std::shared_ptr<const std::string> shared_bytes() const { return bytes_; }
  std::size_t reads() const noexcept { return reads_; }

 private:
  SpillFaults faults_;
  std::shared_ptr<std::string> bytes_ = std::make_shared<std::string>();
  mutable std::size_t reads_ = 0;
};

// A maker of such files that remembers the last one it made (owned by the
// text it ends up in, so valid only as long as that holds it: a file that
// took nothing is dropped) and what that one holds (valid for good).
struct MemorySpillFiles {
  SpillFaults faults;
  MemorySpillFile* last = nullptr;
  std::shared_ptr<const std::string> last_bytes{};
  std::size_t made = 0;

  platform::SpillFileMaker maker() {
    return [this]() -> std::unique_ptr<platform::SpillFile> {
      auto file = std::make_unique<MemorySpillFile>(faults);
      last = file.get();
      last_bytes = file->shared_bytes();
      ++made;
      return file;
    };
  }
};

}  // namespace tessaly::testing_support

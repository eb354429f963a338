#include "output_writer.hpp"

#include <algorithm>
#include <utility>

namespace tessaly::ipc {

OutputWriter::OutputWriter(std::ostream& out)
    : out_(out), filling_{std::make_unique_for_overwrite<char[]>(kBlockBytes), 0} {}

OutputWriter::~OutputWriter() {
  flush();
  if (!thread_.joinable()) return;
  {
    const std::lock_guard lock(mutex_);
    ending_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void OutputWriter::write(std::string_view bytes) {
  while (!bytes.empty()) {
    const std::size_t fits = std::min(bytes.size(), kBlockBytes - filling_.used);
    std::copy_n(bytes.data(), fits, filling_.bytes.get() + filling_.used);
    filling_.used += fits;
    bytes.remove_prefix(fits);
    if (filling_.used == kBlockBytes) hand_on();
  }
}

void OutputWriter::hand_on() {
  if (!thread_.joinable()) {
    // The first answer larger than a block: from now on the thread writes.
    for (std::size_t i = 1; i < kBlocks; ++i) {
      free_.push_back(Block{std::make_unique_for_overwrite<char[]>(kBlockBytes), 0});
    }
    thread_ = std::thread([this] { run(); });
  }
  std::unique_lock lock(mutex_);
  full_.push_back(std::move(filling_));
  changed_.notify_all();
  changed_.wait(lock, [&] { return !free_.empty(); });
  filling_ = std::move(free_.back());
  free_.pop_back();
  filling_.used = 0;
}

void OutputWriter::flush() {
  if (!thread_.joinable()) {
    // Every answer so far fitted a block: no thread to hand it to.
    out_.write(filling_.bytes.get(), static_cast<std::streamsize>(filling_.used));
    filling_.used = 0;
  } else {
    if (filling_.used != 0) hand_on();
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return full_.empty() && !writing_; });
  }
  // The thread, if any, is idle until the next block: `out` is this
  // thread's now.
  out_.flush();
}

void OutputWriter::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return ending_ || !full_.empty(); });
    if (full_.empty()) return;
    Block block = std::move(full_.front());
    full_.pop_front();
    writing_ = true;
    lock.unlock();
    out_.write(block.bytes.get(), static_cast<std::streamsize>(block.used));
    lock.lock();
    writing_ = false;
    free_.push_back(std::move(block));
    changed_.notify_all();
  }
}

}  // namespace tessaly::ipc

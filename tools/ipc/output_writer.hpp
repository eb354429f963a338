#pragma once
// The console's output, written on a thread of its own once an answer is
// larger than a block: while one block of it goes into the pipe (a copy into
// the kernel, as costly as reading and escaping the report), the console
// reads and escapes the next. Answers that fit a block are written by the
// calling thread at flush(), and no thread is started for them.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <ostream>
#include <string_view>
#include <thread>
#include <vector>

namespace tessaly::ipc {

class OutputWriter {
 public:
  // Writes to `out`, which must outlive the writer; nothing else may write
  // to `out` while the writer lives, except between flush() and the next
  // write().
  explicit OutputWriter(std::ostream& out);
  // Writes what is left and ends the thread.
  ~OutputWriter();
  OutputWriter(const OutputWriter&) = delete;
  OutputWriter& operator=(const OutputWriter&) = delete;

  // Copies `bytes` into the block being filled; a full block goes to the
  // thread, started with the first. Waits while every block is in the
  // thread's hands, so that what is held stays bounded (kBlocks *
  // kBlockBytes) however fast the answer comes. Throws std::system_error
  // when the thread cannot be started, and std::bad_alloc.
  void write(std::string_view bytes);

  // Hands on the block being filled and returns once everything written so
  // far is in `out` and `out` is flushed: an interactive caller sees each
  // answer before it sends the next call.
  void flush();

  // How much one block holds: one write per MiB of an answer, each large
  // enough to fill the console's enlarged output pipe at once
  // (platform::enlarge_standard_output_pipe).
  static constexpr std::size_t kBlockBytes = std::size_t{1} << 20;
  // Blocks in all: one being filled, one being written, and one more, so
  // that the filler seldom waits for the writer to finish one.
  static constexpr std::size_t kBlocks = 3;

 private:
  struct Block {
    std::unique_ptr<char[]> bytes;
    std::size_t used = 0;
  };
  // Hands the block being filled to the thread, and takes a free one.
  void hand_on();
  void run();

  std::ostream& out_;
  std::mutex mutex_;
  std::condition_variable changed_;
  // Guarded by mutex_: blocks waiting to be written, in order; blocks free
  // to be filled; whether the thread is writing one; whether it is to end.
  std::deque<Block> full_;
  std::vector<Block> free_;
  bool writing_ = false;
  bool ending_ = false;
  // Only the filling side's.
  Block filling_;
  std::thread thread_;
};

}  // namespace tessaly::ipc

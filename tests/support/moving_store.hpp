#pragma once
// A capture store (platform::CaptureStore) in ordinary memory that moves its
// block on every grow and fills what is new with bytes that are no text, so
// that a capture that kept a pointer into the old block, or counted on what
// fresh bytes hold, shows.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "platform/capture_buffer.hpp"

namespace tessaly::testing_support {

class MovingStore final : public platform::CaptureStore {
 public:
  std::span<char> grow(std::size_t size, std::size_t kept) override {
    EXPECT_FALSE(finished_);
    EXPECT_GE(size, block_.size());
    std::vector<char> moved(size, '\xAA');
    std::copy_n(block_.begin(), std::min(kept, block_.size()), moved.begin());
    block_ = std::move(moved);
    return block_;
  }
  std::string_view finish(std::size_t size) override {
    EXPECT_FALSE(finished_);
    finished_ = true;
    return {block_.data(), size};
  }
  static std::unique_ptr<platform::CaptureStore> make() { return std::make_unique<MovingStore>(); }

 private:
  std::vector<char> block_;
  bool finished_ = false;
};

}  // namespace tessaly::testing_support

// The lossy UTF-8 decoder for child output, the white-space trim, and the
// escaper that writes text answers.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "fuzz_check.hpp"
#include "core/json.hpp"
#include "platform/capture_buffer.hpp"
#include "platform/text.hpp"

namespace {

// Strict UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF),
// written independently of the decoder under test.
bool is_valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b = [&](std::size_t k) { return static_cast<std::uint8_t>(s[i + k]); };
    const std::uint8_t lead = b(0);
    std::size_t length = 0;
    char32_t code = 0;
    if (lead < 0x80) {
      length = 1;
      code = lead;
    } else if ((lead & 0xE0) == 0xC0) {
      length = 2;
      code = lead & 0x1Fu;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3;
      code = lead & 0x0Fu;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4;
      code = lead & 0x07u;
    } else {
      return false;
    }
    if (i + length > s.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      if ((b(k) & 0xC0) != 0x80) return false;
      code = (code << 6) | (b(k) & 0x3Fu);
    }
    constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < kSmallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
      return false;
    }
    i += length;
  }
  return true;
}

// A capture store in ordinary memory that moves its block on every grow
// (left uninitialized past what it kept: the sanitizers see what the
// capture reads of it).
class HeapStore final : public tessaly::platform::CaptureStore {
 public:
  std::span<char> grow(std::size_t size, std::size_t kept) override {
    auto moved = std::make_unique_for_overwrite<char[]>(size);
    std::copy_n(block_.get(), std::min(kept, size_), moved.get());
    block_ = std::move(moved);
    size_ = size;
    return {block_.get(), size_};
  }
  std::string_view finish(std::size_t size) override { return {block_.get(), size}; }

 private:
  std::unique_ptr<char[]> block_;
  std::size_t size_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::string decoded = tessaly::text::decode_utf8_lossy(input);

  FUZZ_CHECK(is_valid_utf8(decoded));
  if (is_valid_utf8(input)) {
    FUZZ_CHECK(decoded == input);
  } else {
    FUZZ_CHECK(decoded.find("\xEF\xBF\xBD") != std::string::npos);
  }
  // Each input byte becomes at most one U+FFFD.
  FUZZ_CHECK(decoded.size() <= 3 * input.size());
  FUZZ_CHECK(tessaly::text::decode_utf8_lossy(decoded) == decoded);

  // The answer escaper writes what nlohmann's replacing dump writes, for
  // decoded text and for raw bytes alike.
  for (const std::string* text : {&input, &decoded}) {
    FUZZ_CHECK(tessaly::wrap_json_string("", *text, "") == tessaly::dump_json(tessaly::Json(*text)));
  }
  // The same decoding held as checked text, written without a second check.
  const auto checked = tessaly::text::CheckedText::decode(input);
  FUZZ_CHECK(tessaly::wrap_json_string("", checked, "") == tessaly::dump_json(tessaly::Json(decoded)));
  FUZZ_CHECK(checked.is_blank() == tessaly::text::is_blank(decoded));

  // Captured read by read (the reads' sizes from the input's first byte),
  // kept in pieces or in a store, handed on once it is not blank, or gone
  // on into a temporary file past a threshold (from the second byte): the
  // same text every way.
  const std::size_t read_size = size == 0 ? 1 : 1 + data[0] % 23;
  tessaly::platform::CaptureBuffer kept(tessaly::platform::CaptureBuffer::Keep::text);
  std::string streamed;
  const tessaly::platform::TextStream stream{
      .takes = [](std::string_view fresh) { return !tessaly::text::is_blank(fresh); },
      .write = [&](std::string_view text) { streamed.append(text); }};
  tessaly::platform::CaptureBuffer handed_on(tessaly::platform::CaptureBuffer::Keep::text, &stream);
  tessaly::platform::CaptureBuffer stored(tessaly::platform::CaptureBuffer::Keep::text, nullptr,
                                          std::make_unique<HeapStore>());
  tessaly::platform::CaptureBuffer spilled(tessaly::platform::CaptureBuffer::Keep::text);
  spilled.spill_after(size < 2 ? 0 : data[1] % 64);
  for (tessaly::platform::CaptureBuffer* buffer : {&kept, &handed_on, &stored, &spilled}) {
    for (std::string_view rest = input; !rest.empty();) {
      const auto room = buffer->room();
      const std::size_t n = std::min({room.size(), read_size, rest.size()});
      std::copy_n(rest.data(), n, room.data());
      buffer->commit(n);
      rest.remove_prefix(n);
    }
  }
  FUZZ_CHECK(kept.take_text().join() == decoded);
  FUZZ_CHECK(stored.take_text().join() == decoded);
  const tessaly::text::CheckedText spilled_text = spilled.take_text();
  FUZZ_CHECK(tessaly::wrap_json_string("", spilled_text, "") == tessaly::dump_json(tessaly::Json(decoded)));
  const std::string left = handed_on.take_text().join();
  FUZZ_CHECK(handed_on.streamed() == !tessaly::text::is_blank(decoded));
  FUZZ_CHECK(streamed + left == decoded);

  const std::string_view trimmed = tessaly::text::trim_white_space(decoded);
  FUZZ_CHECK(std::string_view(decoded).find(trimmed) != std::string_view::npos);
  FUZZ_CHECK(tessaly::text::is_blank(decoded) == trimmed.empty());
  FUZZ_CHECK(tessaly::text::trim_white_space(trimmed) == trimmed);
  return 0;
}

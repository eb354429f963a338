// The image decoders (PNG, JPEG, ICO with PNG or bitmap entries) on whatever
// a page or a file may hand them: an image or an error, never a crash, and an
// image always of the size it claims, within the limits.
#include <cstddef>
#include <cstdint>
#include <span>

#include "fuzz_check.hpp"
#include "shell/services/images/image_codec.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto image = tessaly::shell::decode_image(std::span<const std::uint8_t>(data, size));
  if (image) {
    FUZZ_CHECK(image->width > 0 && image->height > 0);
    FUZZ_CHECK(tessaly::shell::check_image_size(image->width, image->height).has_value());
    FUZZ_CHECK(image->rgba.size() == std::size_t{4} * image->width * image->height);
  } else {
    FUZZ_CHECK(!image.error().empty());
  }
  return 0;
}

#pragma once
// Images as the shell holds them: 8-bit RGBA, rows top to bottom, no padding.
// Made from raw RGBA (checked) or decoded from PNG, JPEG or ICO data. Every
// decoder refuses sizes beyond the limits below before it allocates the
// pixels, and truncated or malformed data with an error text; none of them
// trusts a length or an offset it reads.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace tessaly::shell {

// The largest image the shell takes: 8192 pixels a side and 16 Mi pixels
// (64 MiB of RGBA) in all. Icons and menu images are far smaller; the bound
// keeps a hostile header from making the host allocate gigabytes.
inline constexpr std::uint32_t kMaxImageSide = 8192;
inline constexpr std::uint64_t kMaxImagePixels = 16u * 1024 * 1024;
// The largest encoded image, and image file, the shell reads.
inline constexpr std::size_t kMaxEncodedImageBytes = 64u * 1024 * 1024;

// The reason every decoder gives for data that ends inside its image.
inline constexpr const char* kDataCutShort = "the data ends before the image does";

struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;  // 4 · width · height bytes
};

// Why `width` × `height` is not an image size the shell takes, or nothing.
std::expected<void, std::string> check_image_size(std::uint64_t width, std::uint64_t height);

// An image of the given size from its RGBA bytes: the size must pass
// check_image_size and `rgba` must hold exactly 4 · width · height bytes.
std::expected<RgbaImage, std::string> image_from_rgba(std::vector<std::uint8_t> rgba,
                                                      std::uint64_t width, std::uint64_t height);

// Decodes a PNG, JPEG or ICO image (its largest entry; PNG or BMP data
// inside), told apart by their first bytes.
std::expected<RgbaImage, std::string> decode_image(std::span<const std::uint8_t> data);

}  // namespace tessaly::shell

/*
 * Turns encoded bytes or raw RGBA into an RgbaImage, or answers with an error text. decode_image
 * bounds the input, then picks a decoder by the leading bytes: PNG goes through a chunk walk to
 * stb_image, JPEG to decode_jpeg, and ICO to a directory search whose chosen entry goes to the PNG
 * path or to the bitmap reader. The PNG, bitmap and raw RGBA paths share check_image_size, which
 * must pass before 4 · width · height is computed, as it keeps that product small. The functions
 * keep no state of their own between calls.
 */
#include "shell/services/images/image_codec.hpp"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include <stb_image.h>

#include "shell/services/images/jpeg_decoder.hpp"

namespace tessaly::shell {
namespace {

constexpr std::array<std::uint8_t, 8> kPngSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
constexpr std::array<std::uint8_t, 3> kJpegSignature = {0xff, 0xd8, 0xff};
constexpr std::array<std::uint8_t, 4> kIcoSignature = {0, 0, 1, 0};

using Bytes = std::span<const std::uint8_t>;

template <std::size_t N>
bool starts_with(Bytes data, const std::array<std::uint8_t, N>& prefix) {
  // The size test comes first, so data shorter than the prefix, or empty, is a mismatch and is not
  // read past its end.
  return data.size() >= N && std::equal(prefix.begin(), prefix.end(), data.begin());
}

// Little-endian, as ICO data is: bytes 34 12 (hex) give 0x1234. The index is not checked, so the
// caller must know that `at + 1` lies within the data.
std::uint32_t u16(Bytes data, std::size_t at) {
  return static_cast<std::uint32_t>(data[at] | (data[at + 1] << 8));
}

std::uint32_t u32(Bytes data, std::size_t at) {
  // Each byte is widened to unsigned before its shift; promoted to int, a top byte of 0x80 or more
  // would land in the sign bit.
  return static_cast<std::uint32_t>(data[at]) | (static_cast<std::uint32_t>(data[at + 1]) << 8) |
         (static_cast<std::uint32_t>(data[at + 2]) << 16) |
         (static_cast<std::uint32_t>(data[at + 3]) << 24);
}

std::int32_t i32(Bytes data, std::size_t at) { return static_cast<std::int32_t>(u32(data, at)); }

// stb_image's buffer must go back through its own free function; as a deleter this covers every
// return of decode_png.
struct StbFree {
  void operator()(stbi_uc* pixels) const noexcept { stbi_image_free(pixels); }
};

// Walks a PNG's chunks before the decoder sees it: each must lie within the
// data and the last must be the image end, so that a cut file is refused
// here with a clear reason. Empty image data chunks are legal but make the
// decoder copy zero bytes to a null buffer: the answer is the data without
// them (nullopt when there are none, the usual case).
std::expected<std::optional<std::vector<std::uint8_t>>, std::string> check_png_structure(Bytes data) {
  // PNG numbers are big-endian, the reverse of what u32 reads. Neither this nor is_type checks
  // bounds: both rely on the 12-byte test at the top of the loop.
  const auto be32 = [&data](std::size_t at) {
    return static_cast<std::uint32_t>(data[at]) << 24 | static_cast<std::uint32_t>(data[at + 1]) << 16 |
           static_cast<std::uint32_t>(data[at + 2]) << 8 | static_cast<std::uint32_t>(data[at + 3]);
  };
  const auto is_type = [&data](std::size_t at, std::string_view type) {
    return std::equal(type.begin(), type.end(), data.begin() + static_cast<std::ptrdiff_t>(at));
  };
  std::vector<std::pair<std::size_t, std::size_t>> empty_chunks;  // offset, size
  std::size_t at = kPngSignature.size();
  for (;;) {
    // A chunk is at least 12 bytes: 4 of length, 4 of type and 4 of checksum. Passing this also
    // keeps the subtraction in the next test from wrapping.
    if (at + 12 > data.size()) return std::unexpected(std::string(kDataCutShort));
    const std::uint64_t length = be32(at);
    // Compares with the bytes left instead of adding to `at`. With 100 bytes of data and `at` at
    // 33, 55 are left for the payload, so a length of 56 is refused.
    if (length > data.size() - at - 12) return std::unexpected(std::string(kDataCutShort));
    // Tested after the length, so the end chunk must be whole too. Bytes that follow it are not
    // examined.
    if (is_type(at + 4, "IEND")) break;
    if (length == 0 && is_type(at + 4, "IDAT")) empty_chunks.emplace_back(at, 12);
    // Moves on by at least 12 bytes each time, so the walk ends at the end chunk or runs out of
    // data.
    at += 12 + static_cast<std::size_t>(length);
  }
  if (empty_chunks.empty()) return std::nullopt;
  std::vector<std::uint8_t> kept;
  kept.reserve(data.size());
  std::size_t from = 0;
  // Copies the stretches between the empty chunks. With empty chunks at 50 and 62, the first pass
  // copies bytes 0 to 49 and sets `from` to 62, the second copies nothing and sets it to 74, and
  // the tail is copied from there.
  for (const auto& [offset, size] : empty_chunks) {
    kept.insert(kept.end(), data.begin() + static_cast<std::ptrdiff_t>(from),
                data.begin() + static_cast<std::ptrdiff_t>(offset));
    from = offset + size;
  }
  kept.insert(kept.end(), data.begin() + static_cast<std::ptrdiff_t>(from), data.end());
  return kept;
}

// PNG through stb_image, once the chunk walk has passed the data.
std::expected<RgbaImage, std::string> decode_png(Bytes data) {
  const std::string what = "cannot decode the PNG image: ";
  // stb_image takes the length as an int; this keeps the cast below from changing the value.
  if (data.size() > static_cast<std::size_t>(INT32_MAX)) return std::unexpected(what + "too large");
  // Before the decoder reads even the header.
  auto structure = check_png_structure(data);
  if (!structure) return std::unexpected(what + structure.error());
  const std::optional<std::vector<std::uint8_t>> cleaned = std::move(*structure);
  // `data` now views the cleaned copy, so that copy must live until the last stb_image call; hence
  // its place at function scope.
  if (cleaned) data = *cleaned;
  const int length = static_cast<int>(data.size());
  int width = 0;
  int height = 0;
  int channels = 0;
  // Reads the dimensions without decoding the pixels, so the size can be refused before the large
  // allocation.
  if (!stbi_info_from_memory(data.data(), length, &width, &height, &channels)) {
    return std::unexpected(what + stbi_failure_reason());
  }
  if (auto size = check_image_size(static_cast<std::uint64_t>(width),
                                   static_cast<std::uint64_t>(height));
      !size) {
    return std::unexpected(what + size.error());
  }
  // The final 4 asks for RGBA whatever the file holds; `channels` receives the file's own count,
  // so the buffer size must be computed with 4 and not with it.
  const std::unique_ptr<stbi_uc, StbFree> pixels(
      stbi_load_from_memory(data.data(), length, &width, &height, &channels, 4));
  if (!pixels) return std::unexpected(what + stbi_failure_reason());
  RgbaImage image{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), {}};
  const std::size_t size = std::size_t{4} * image.width * image.height;
  image.rgba.assign(pixels.get(), pixels.get() + size);
  return image;
}

// A device-independent bitmap as an ICO entry holds it: a BITMAPINFOHEADER,
// the colour table, the colour rows and a 1-bit transparency mask, both
// bottom-up, with a header height twice the image's.
std::expected<RgbaImage, std::string> decode_ico_bitmap(Bytes data) {
  const std::string what = "cannot decode the ICO image: ";
  // 40 bytes cover every fixed offset read below, the last being the four bytes at 32.
  if (data.size() < 40) return std::unexpected(what + "the bitmap header is cut short");
  const std::uint32_t header_size = u32(data, 0);
  const std::int32_t width = i32(data, 4);
  const std::int32_t double_height = i32(data, 8);
  const std::uint32_t bits = u16(data, 14);
  const std::uint32_t compression = u32(data, 16);
  const std::uint32_t colours_used = u32(data, 32);
  if (header_size < 40 || header_size > data.size()) {
    return std::unexpected(what + "the bitmap header has an invalid size");
  }
  // The halves are the colour rows and the mask, so a stored height of 64 means 32 rows of image.
  // Odd, zero and negative values are refused.
  if (width <= 0 || double_height <= 0 || double_height % 2 != 0) {
    return std::unexpected(what + "the bitmap has an invalid size");
  }
  const auto height = static_cast<std::uint32_t>(double_height / 2);
  const auto w = static_cast<std::uint32_t>(width);
  if (auto size = check_image_size(w, height); !size) return std::unexpected(what + size.error());
  if (compression != 0) return std::unexpected(what + "compressed bitmaps are not supported");
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) {
    return std::unexpected(what + "bitmaps of " + std::to_string(bits) +
                           " bits a pixel are not supported");
  }
  std::uint64_t palette_entries = 0;
  if (bits <= 8) {
    // A count of 0 stands for the full table: 16 entries at 4 bits. At 24 and 32 bits the count
    // stays 0 and the colour rows follow the header directly.
    palette_entries = colours_used == 0 ? (1u << bits) : colours_used;
    if (palette_entries > (1u << bits)) return std::unexpected(what + "the colour table is too large");
  }
  // Rows are padded to 4 bytes: 5 pixels of 24 bits fill 15 bytes and take (120 + 31) / 32 · 4 =
  // 16. The offsets are 64-bit, so sums of values read from the file do not wrap.
  const std::uint64_t colour_stride = ((std::uint64_t{w} * bits + 31) / 32) * 4;
  const std::uint64_t mask_stride = ((std::uint64_t{w} + 31) / 32) * 4;
  const std::uint64_t palette_at = header_size;
  const std::uint64_t colours_at = palette_at + palette_entries * 4;
  const std::uint64_t mask_at = colours_at + colour_stride * height;
  // The mask may be left out of 32-bit bitmaps, which carry their own alpha.
  const bool has_mask = mask_at + mask_stride * height <= data.size();
  // `mask_at` is also the end of the colour rows, so this one test keeps the palette and colour
  // reads below within the data.
  if (mask_at > data.size() || (!has_mask && bits != 32)) {
    return std::unexpected(what + kDataCutShort);
  }

  RgbaImage image{w, height, std::vector<std::uint8_t>(std::size_t{4} * w * height)};
  bool any_alpha = false;
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::uint64_t row = colours_at + colour_stride * (height - 1 - y);
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* out = &image.rgba[(std::size_t{y} * w + x) * 4];
      if (bits == 32 || bits == 24) {
        const std::size_t at = row + std::size_t{x} * (bits / 8);
        // Colours are stored blue, green, red, here and in the palette, and are swapped into RGBA
        // order.
        out[0] = data[at + 2];
        out[1] = data[at + 1];
        out[2] = data[at];
        out[3] = bits == 32 ? data[at + 3] : 255;
        any_alpha = any_alpha || (bits == 32 && out[3] != 0);
      } else {
        const std::size_t bit = std::size_t{x} * bits;
        const std::uint32_t byte = data[row + bit / 8];
        // The leftmost pixel sits in the highest bits. At 4 bits, x = 1 starts at bit 4, so the
        // shift is 8 - 4 - 4 = 0 and the low half of the byte is taken.
        const std::uint32_t index = (byte >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
        // The table may be shorter than the bits allow: with 10 entries at 8 bits, index 10 would
        // read colour rows as a palette entry.
        if (index >= palette_entries) return std::unexpected(what + "a colour index is out of range");
        const std::size_t at = palette_at + std::size_t{index} * 4;
        out[0] = data[at + 2];
        out[1] = data[at + 1];
        out[2] = data[at];
        out[3] = 255;
      }
    }
  }
  // The mask decides transparency unless the colours carry alpha of their own.
  if (has_mask && !(bits == 32 && any_alpha)) {
    for (std::uint32_t y = 0; y < height; ++y) {
      const std::uint64_t row = mask_at + mask_stride * (height - 1 - y);
      for (std::uint32_t x = 0; x < w; ++x) {
        // A set bit means transparent, again from the highest bit down: x = 9 is bit 6 of the
        // row's second byte.
        const bool transparent = ((data[row + x / 8] >> (7 - x % 8)) & 1) != 0;
        image.rgba[(std::size_t{y} * w + x) * 4 + 3] = transparent ? 0 : 255;
      }
    }
  }
  return image;
}

// An icon file: a directory of entries, each a PNG or a bitmap. The largest
// entry is decoded (the most colours among those of one size).
std::expected<RgbaImage, std::string> decode_ico(Bytes data) {
  const std::string what = "cannot decode the ICO image: ";
  if (data.size() < 6) return std::unexpected(what + "the header is cut short");
  const std::uint32_t count = u16(data, 4);
  if (count == 0) return std::unexpected(what + "the icon holds no image");
  if (6 + std::uint64_t{count} * 16 > data.size()) {
    return std::unexpected(what + "the directory is cut short");
  }
  std::size_t best = 0;
  std::uint64_t best_rank = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t entry = 6 + std::size_t{i} * 16;
    // One byte cannot hold 256, so the directory writes it as 0.
    const std::uint64_t w = data[entry] == 0 ? 256 : data[entry];
    const std::uint64_t h = data[entry + 1] == 0 ? 256 : data[entry + 1];
    // Area fills the upper bits and depth the low 8, capped at 255 so that it cannot spill into
    // the area. 48 × 48 at 4 bits (589828) beats 32 × 32 at 32 bits (262176). On a tie the earlier
    // entry stays.
    const std::uint64_t rank = (w * h) << 8 | std::min<std::uint32_t>(u16(data, entry + 6), 255);
    if (i == 0 || rank > best_rank) {
      best = entry;
      best_rank = rank;
    }
  }
  const std::uint64_t size = u32(data, best + 8);
  const std::uint64_t offset = u32(data, best + 12);
  // The offset is tested first, so that `data.size() - offset` cannot wrap.
  if (offset > data.size() || size > data.size() - offset || size == 0) {
    return std::unexpected(what + "an image lies outside the data");
  }
  const Bytes entry = data.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(size));
  // The directory's dimensions served only for the ranking; the decoder takes the real size from
  // the entry's own header.
  if (starts_with(entry, kPngSignature)) return decode_png(entry);
  return decode_ico_bitmap(entry);
}

}  // namespace

std::expected<void, std::string> check_image_size(std::uint64_t width, std::uint64_t height) {
  if (width == 0 || height == 0) {
    return std::unexpected("an image must be at least 1 pixel wide and high, not " +
                           std::to_string(width) + " × " + std::to_string(height));
  }
  // The sides are tested before the product, which then is at most 8192 · 8192 and cannot
  // overflow. 8192 × 2048 is exactly the pixel limit and passes; 8192 × 2049 does not.
  if (width > kMaxImageSide || height > kMaxImageSide || width * height > kMaxImagePixels) {
    return std::unexpected("an image of " + std::to_string(width) + " × " + std::to_string(height) +
                           " pixels is larger than the " + std::to_string(kMaxImageSide) +
                           " pixels a side and " + std::to_string(kMaxImagePixels) +
                           " pixels in all that the shell takes");
  }
  return {};
}

std::expected<RgbaImage, std::string> image_from_rgba(std::vector<std::uint8_t> rgba,
                                                      std::uint64_t width, std::uint64_t height) {
  if (auto size = check_image_size(width, height); !size) return std::unexpected(size.error());
  const std::uint64_t expected = 4 * width * height;
  if (rgba.size() != expected) {
    return std::unexpected("expected 4 × width × height = " + std::to_string(expected) +
                           " bytes of RGBA, got " + std::to_string(rgba.size()));
  }
  return RgbaImage{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                   std::move(rgba)};
}

std::expected<RgbaImage, std::string> decode_image(std::span<const std::uint8_t> data) {
  if (data.size() > kMaxEncodedImageBytes) {
    return std::unexpected("an encoded image of " + std::to_string(data.size()) +
                           " bytes is larger than the " + std::to_string(kMaxEncodedImageBytes) +
                           " bytes the shell reads");
  }
  if (starts_with(data, kPngSignature)) return decode_png(data);
  if (starts_with(data, kJpegSignature)) {
    auto image = decode_jpeg(data);
    if (!image) return std::unexpected("cannot decode the JPEG image: " + image.error());
    return image;
  }
  if (starts_with(data, kIcoSignature)) return decode_ico(data);
  return std::unexpected(std::string("unknown image format: expected PNG, JPEG or ICO data"));
}

}  // namespace tessaly::shell

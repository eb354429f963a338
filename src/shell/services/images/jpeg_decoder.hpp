#pragma once
// The JPEG decoder of the platform, one implementation per platform that
// CMake picks: libjpeg-turbo on Linux (jpeg_decoder_libjpeg.cpp), the
// Windows Imaging Component on Windows (jpeg_decoder_win32.cpp). Both are
// decoders that their makers fuzz and keep up; image_codec.cpp hands them
// the data that starts like a JPEG.

#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "shell/services/images/image_codec.hpp"

namespace tessaly::shell {

// Decodes baseline and progressive JPEG data (grayscale, YCbCr, RGB or CMYK)
// to RGBA. The size is checked with check_image_size once the header is
// read and before the pixels are decoded; data that ends inside the image is
// refused with kDataCutShort, not turned into the partly grey picture a
// JPEG decoder makes of it. On failure the answer is the reason alone: the
// caller puts "cannot decode the JPEG image: " before it. Any thread may
// call it; on Windows it initializes COM on the calling thread for the call
// if that thread has not done so.
std::expected<RgbaImage, std::string> decode_jpeg(std::span<const std::uint8_t> data);

}  // namespace tessaly::shell

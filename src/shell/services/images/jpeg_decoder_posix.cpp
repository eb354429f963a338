// JPEG decoding with libjpeg-turbo (Debian: libjpeg62-turbo), the JPEG
// library of the Linux desktop, fuzzed continuously by its makers. libjpeg
// reports errors through a callback that must not return: ours longjmps
// back to the function that called into the library, so those functions
// keep no object with a destructor of its own (longjmp skips destructors).
// Everything that owns memory lives in decode_jpeg, outside them.
#if defined(_WIN32)
#error "jpeg_decoder_libjpeg.cpp is not built for Windows, which decodes with its own component"
#endif

#include "shell/services/images/jpeg_decoder.hpp"

#include <csetjmp>
#include <cstddef>
#include <cstdio>  // jpeglib.h wants FILE declared before it
#include <cstring>
#include <utility>
#include <vector>

#include <jpeglib.h>
// After jpeglib.h:
#include <jerror.h>

#if !defined(JCS_ALPHA_EXTENSIONS)
#error "libjpeg-turbo is needed: it decodes straight to RGBA"
#endif

namespace tessaly::shell {
namespace {

// A progressive JPEG may split its image into any number of scans, and each
// scan makes the decoder go over the whole image again: a small hostile file
// of many tiny scans would keep it busy for minutes. Encoders write about
// ten; a file with more than this many is refused.
constexpr int kMaxScans = 1000;
// libjpeg's own working memory (a progressive image keeps all its
// coefficients: 2 bytes a sample, up to 4 samples a pixel at the largest
// size the shell takes, besides the RGBA it decodes into).
constexpr long kMaxDecoderMemory = 160L * 1024 * 1024;

struct ErrorManager {
  jpeg_error_mgr base;  // first: libjpeg hands our callbacks a pointer to it
  std::jmp_buf escape;
  char reason[JMSG_LENGTH_MAX];
};

ErrorManager& errors_of(j_common_ptr info) { return *reinterpret_cast<ErrorManager*>(info->err); }

[[noreturn]] void fail_with(j_common_ptr info, const char* reason) {
  ErrorManager& errors = errors_of(info);
  std::snprintf(errors.reason, sizeof errors.reason, "%s", reason);
  std::longjmp(errors.escape, 1);
}

[[noreturn]] void exit_on_error(j_common_ptr info) {
  ErrorManager& errors = errors_of(info);
  (*info->err->format_message)(info, errors.reason);
  std::longjmp(errors.escape, 1);
}

// Warnings that mean the decoder is about to make up pixels it could not
// read (grey for a missing end, zeros for a scan cut short or a code it
// cannot read) end the decoding; the others (stray bytes between segments,
// an odd progression) leave the picture whole and are ignored. Nothing is
// written anywhere: the shell keeps no log.
void on_message(j_common_ptr info, int level) {
  if (level >= 0) return;  // trace messages
  switch (info->err->msg_code) {
    case JWRN_JPEG_EOF:
    case JWRN_HIT_MARKER:
      fail_with(info, kDataCutShort);
    case JWRN_HUFF_BAD_CODE:
      exit_on_error(info);
    default:
      ++info->err->num_warnings;
  }
}

void stay_silent(j_common_ptr) {}

void limit_scans(j_common_ptr info) {
  const auto* decompress = reinterpret_cast<j_decompress_ptr>(info);
  if (decompress->input_scan_number > kMaxScans) fail_with(info, "the image has too many scans");
}

// The library's state, released however decoding ends.
struct Decompressor {
  jpeg_decompress_struct info{};
  ErrorManager errors{};
  jpeg_progress_mgr progress{};
  Decompressor() {
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = exit_on_error;
    errors.base.emit_message = on_message;
    errors.base.output_message = stay_silent;
    progress.progress_monitor = limit_scans;
  }
  Decompressor(const Decompressor&) = delete;
  Decompressor& operator=(const Decompressor&) = delete;
  // Safe before jpeg_create_decompress too: it frees nothing while the
  // memory manager is null.
  ~Decompressor() { jpeg_destroy_decompress(&info); }
};

// The two calls into libjpeg. Each answers false with the reason in
// `d.errors.reason` when the library gave up.

bool read_header(Decompressor& d, const std::uint8_t* data, std::size_t size) {
  if (setjmp(d.errors.escape) != 0) return false;
  jpeg_create_decompress(&d.info);
  d.info.mem->max_memory_to_use = kMaxDecoderMemory;
  d.info.progress = &d.progress;
  jpeg_mem_src(&d.info, data, static_cast<unsigned long>(size));
  jpeg_read_header(&d.info, TRUE);
  // Four-channel images stay CMYK here and become RGB in decode_jpeg;
  // every other kind libjpeg turns into RGBA itself.
  const bool cmyk = d.info.jpeg_color_space == JCS_CMYK || d.info.jpeg_color_space == JCS_YCCK;
  d.info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
  return true;
}

// Decodes into `pixels`, 4 bytes a pixel, rows of `row_bytes`.
bool read_pixels(Decompressor& d, std::uint8_t* pixels, std::size_t row_bytes) {
  if (setjmp(d.errors.escape) != 0) return false;
  jpeg_start_decompress(&d.info);
  if (d.info.output_components != 4) {
    fail_with(reinterpret_cast<j_common_ptr>(&d.info), "the decoder did not answer 4 channels");
  }
  while (d.info.output_scanline < d.info.output_height) {
    JSAMPROW row = pixels + row_bytes * d.info.output_scanline;
    jpeg_read_scanlines(&d.info, &row, 1);
  }
  jpeg_finish_decompress(&d.info);
  return true;
}

// CMYK to RGB, without a colour profile. Adobe's JPEGs (the usual kind)
// store the inks inverted: 255 means none.
void cmyk_to_rgba(std::vector<std::uint8_t>& pixels, bool inverted) {
  for (std::size_t at = 0; at + 3 < pixels.size(); at += 4) {
    const unsigned k = inverted ? pixels[at + 3] : 255u - pixels[at + 3];
    for (std::size_t c = 0; c < 3; ++c) {
      const unsigned paper = inverted ? pixels[at + c] : 255u - pixels[at + c];
      pixels[at + c] = static_cast<std::uint8_t>((paper * k + 127) / 255);
    }
    pixels[at + 3] = 255;
  }
}

}  // namespace

std::expected<RgbaImage, std::string> decode_jpeg(std::span<const std::uint8_t> data) {
  Decompressor d;
  if (!read_header(d, data.data(), data.size())) return std::unexpected(std::string(d.errors.reason));
  if (auto size = check_image_size(d.info.image_width, d.info.image_height); !size) {
    return std::unexpected(std::move(size.error()));
  }
  RgbaImage image{d.info.image_width, d.info.image_height, {}};
  const std::size_t row_bytes = std::size_t{4} * image.width;
  image.rgba.resize(row_bytes * image.height);
  if (!read_pixels(d, image.rgba.data(), row_bytes)) return std::unexpected(std::string(d.errors.reason));
  if (d.info.out_color_space == JCS_CMYK) cmyk_to_rgba(image.rgba, d.info.saw_Adobe_marker != 0);
  return image;
}

}  // namespace tessaly::shell

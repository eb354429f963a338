// JPEG decoding with the Windows Imaging Component, the image codecs of
// Windows itself (every Windows since Vista; kept up by Windows Update).
// It is created through COM, so the executable imports no DLL for it beyond
// ole32.
#if !defined(_WIN32)
#error "jpeg_decoder_win32.cpp is for Windows only"
#endif

#include <windows.h>
// After windows.h:
#include <wincodec.h>

#include <cstdio>
#include <string>
#include <utility>

#include "shell/services/images/jpeg_decoder.hpp"
#include "shell/win32/com_ptr.hpp"

namespace tessaly::shell {
namespace {

using win32::ComPtr;

// HRESULT_FROM_WIN32(ERROR_HANDLE_EOF): a read past the end of the stream.
constexpr HRESULT kReadPastEnd = static_cast<HRESULT>(0x80070026);

// COM on the calling thread for as long as the call lasts. A thread that
// already has COM, in either apartment, keeps it as it is: the imaging
// factory works in both.
class ComScope {
 public:
  ComScope() noexcept : result_(::CoInitializeEx(nullptr, COINIT_MULTITHREADED)) {}
  ~ComScope() {
    if (SUCCEEDED(result_)) ::CoUninitialize();
  }
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;
  bool usable() const noexcept { return SUCCEEDED(result_) || result_ == RPC_E_CHANGED_MODE; }
  HRESULT result() const noexcept { return result_; }

 private:
  HRESULT result_;
};

// Whether the data reaches its end-of-image marker. The component (Wine's
// as well) decodes data that ends early into a picture completed with grey,
// and answers success: the shell refuses such data itself. Segments are
// stepped over by their lengths, a scan's data runs to the next marker that
// is not a restart marker (0xff 0x00 is a 0xff of the data), and bytes
// between segments are passed over, as decoders do. Whatever else is wrong
// with the data is for the decoder to find.
bool reaches_end_of_image(std::span<const std::uint8_t> data) {
  std::size_t at = 2;  // after the start-of-image marker
  for (;;) {
    while (at < data.size() && data[at] != 0xff) ++at;
    while (at < data.size() && data[at] == 0xff) ++at;  // fill bytes
    if (at >= data.size()) return false;
    const std::uint8_t marker = data[at++];
    if (marker == 0xd9) return true;
    if (marker == 0x01 || (marker >= 0xd0 && marker <= 0xd7)) continue;  // markers without a segment
    if (data.size() - at < 2) return false;
    const std::size_t length = static_cast<std::size_t>(data[at]) << 8 | data[at + 1];
    if (length < 2) return true;
    if (length > data.size() - at) return false;
    at += length;
    if (marker != 0xda) continue;
    for (;;) {
      if (data.size() - at < 2) return false;
      const std::uint8_t next = data[at + 1];
      if (data[at] == 0xff && next != 0x00 && !(next >= 0xd0 && next <= 0xd7)) break;
      ++at;
    }
  }
}

// The reason for a failed step, in words where the code is one of the
// component's usual answers about the data. (Wine's component decodes the
// whole image while it reads the header, and answers E_FAIL for anything
// wrong in it.)
std::string reason(const char* step, HRESULT result) {
  switch (result) {
    case WINCODEC_ERR_BADHEADER:
      return "the image header is invalid";
    case WINCODEC_ERR_BADIMAGE:
    case WINCODEC_ERR_BADSTREAMDATA:
      return "the image data is invalid";
    case WINCODEC_ERR_UNKNOWNIMAGEFORMAT:
    case WINCODEC_ERR_COMPONENTNOTFOUND:
      return "the data is not a JPEG image the decoder reads";
    case WINCODEC_ERR_STREAMREAD:
    case kReadPastEnd:
      return kDataCutShort;
    case E_OUTOFMEMORY:
      return "not enough memory";
    default:
      break;
  }
  char code[128];
  std::snprintf(code, sizeof code, "the Windows Imaging Component failed at %s (HRESULT 0x%08lx)", step,
                static_cast<unsigned long>(result));
  return code;
}

}  // namespace

std::expected<RgbaImage, std::string> decode_jpeg(std::span<const std::uint8_t> data) {
  if (!reaches_end_of_image(data)) return std::unexpected(std::string(kDataCutShort));
  const ComScope com;
  if (!com.usable()) return std::unexpected(reason("COM initialization", com.result()));
  ComPtr<IWICImagingFactory> factory;
  HRESULT result = ::CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                      IID_IWICImagingFactory, reinterpret_cast<void**>(factory.put()));
  if (FAILED(result)) return std::unexpected(reason("factory creation", result));

  // The stream reads `data` in place; it lives no longer than this call.
  ComPtr<IWICStream> stream;
  result = factory->CreateStream(stream.put());
  if (SUCCEEDED(result)) {
    result = stream->InitializeFromMemory(const_cast<BYTE*>(data.data()), static_cast<DWORD>(data.size()));
  }
  if (FAILED(result)) return std::unexpected(reason("stream creation", result));

  // The JPEG decoder by name: image_codec.cpp has told the format already.
  ComPtr<IWICBitmapDecoder> decoder;
  result = factory->CreateDecoder(GUID_ContainerFormatJpeg, nullptr, decoder.put());
  if (SUCCEEDED(result)) result = decoder->Initialize(stream.get(), WICDecodeMetadataCacheOnDemand);
  if (FAILED(result)) return std::unexpected(reason("decoder initialization", result));
  ComPtr<IWICBitmapFrameDecode> frame;
  result = decoder->GetFrame(0, frame.put());
  if (FAILED(result)) return std::unexpected(reason("frame access", result));

  UINT width = 0;
  UINT height = 0;
  result = frame->GetSize(&width, &height);
  if (FAILED(result)) return std::unexpected(reason("size query", result));
  if (auto size = check_image_size(width, height); !size) return std::unexpected(std::move(size.error()));

  ComPtr<IWICFormatConverter> converter;
  result = factory->CreateFormatConverter(converter.put());
  if (SUCCEEDED(result)) {
    result = converter->Initialize(frame.get(), GUID_WICPixelFormat32bppRGBA, WICBitmapDitherTypeNone, nullptr,
                                   0.0, WICBitmapPaletteTypeCustom);
  }
  if (FAILED(result)) return std::unexpected(reason("conversion to RGBA", result));
  RgbaImage image{width, height, {}};
  const UINT stride = 4 * width;
  image.rgba.resize(std::size_t{stride} * height);
  result = converter->CopyPixels(nullptr, stride, static_cast<UINT>(image.rgba.size()), image.rgba.data());
  if (FAILED(result)) return std::unexpected(reason("pixel copy", result));
  return image;
}

}  // namespace tessaly::shell

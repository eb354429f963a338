/*
 * Registers the commands through which a page makes, reads and closes images in its resource
 * table. The three ways to make one end in the shared `hold` step, which checks the room left and
 * only then adds the image and answers with its handle. Reading commands look the handle up again
 * on each call. read_icon_argument gives other services a shared view of a held image's pixels.
 */
#include "shell/services/images/image_service.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>

namespace tessaly::shell {
namespace {

// Reads at most kMaxEncodedImageBytes + 1 bytes of the file: enough for the
// decoder to refuse a larger one without the host reading it all.
std::expected<std::vector<std::uint8_t>, std::string> read_image_file(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::unexpected("cannot read the image file " + path);
  std::vector<std::uint8_t> bytes;
  char buffer[64 * 1024];
  // The last read usually comes up short and sets the fail state, yet its bytes count, so the loop
  // goes by gcount and not by the stream's state. The size is tested between blocks, so the result
  // can pass the limit by up to one block; decode_image then refuses it.
  while (bytes.size() <= kMaxEncodedImageBytes && file.read(buffer, sizeof buffer).gcount() > 0) {
    bytes.insert(bytes.end(), buffer, buffer + file.gcount());
  }
  // Only bad() marks a real read error here: the eof and fail bits are set by reaching the end
  // normally.
  if (file.bad()) return std::unexpected("cannot read the image file " + path);
  return bytes;
}

Json size_of(const RgbaImage& image) {
  Json size = Json::object();
  size["width"] = image.width;
  size["height"] = image.height;
  return size;
}

}  // namespace

std::expected<void, std::string> check_image_room(const ResourceTable& table, std::uint64_t width,
                                                  std::uint64_t height) {
  // Sizes past check_image_size are refused before this; the product cannot
  // overflow.
  const std::uint64_t bytes = 4 * width * height;
  const std::uint64_t limit = table.limits().image_bytes;
  const std::string image = "an image of " + std::to_string(width) + " × " + std::to_string(height) +
                            " pixels needs " + std::to_string(bytes) + " bytes";
  // Tested apart from the room left, because closing other images could not help with this one.
  if (bytes > limit) {
    return std::unexpected(image + ", more than the " + std::to_string(limit) +
                           " bytes of images a page may hold");
  }
  // The min keeps the subtraction from wrapping when the table already holds more than the limit;
  // the room left is then 0. With a limit of 100 and 70 held, 30 are left and an image of 40 is
  // refused.
  if (bytes > limit - std::min(limit, table.image_bytes())) {
    return std::unexpected(image + "; the page holds " + std::to_string(table.image_bytes()) +
                           " bytes of images of the " + std::to_string(limit) +
                           " it may hold: close the images it no longer uses");
  }
  return {};
}

// The handlers capture the shared pointer by value, so the table lives at least as long as they
// stay registered. A handler already registered under one of these names is replaced.
void add_resource_services(ServiceTable& services, std::shared_ptr<ResourceTable> table) {
  // The page's handle of a new image. A decoded image the page has no room
  // for is dropped here, before the table keeps it.
  const auto hold = [table](std::expected<RgbaImage, std::string> image) -> CommandResult {
    if (!image) return std::unexpected(std::move(image.error()));
    TESSALY_TRY(room, check_image_room(*table, image->width, image->height));
    return Json(table->add(std::make_shared<ImageResource>(std::move(*image))));
  };

  services.insert_or_assign("resources.close", [table](const CommandCall& call) -> CommandResult {
    TESSALY_TRY(id, read_unsigned_argument(call, "rid", UINT32_MAX));
    if (!table->close(static_cast<ResourceId>(*id))) {
      return std::unexpected(resource_not_found(static_cast<ResourceId>(*id), "a resource"));
    }
    return Json(nullptr);
  });

  services.insert_or_assign("image.new", [table, hold](const CommandCall& call) -> CommandResult {
    TESSALY_TRY(width, read_unsigned_argument(call, "width", UINT32_MAX));
    TESSALY_TRY(height, read_unsigned_argument(call, "height", UINT32_MAX));
    // The size first: a hostile size is refused before the bytes are read.
    if (auto size = check_image_size(*width, *height); !size) {
      return std::unexpected(argument_error(call.name, "width", size.error()));
    }
    // Checked here so that a page without room is refused before the bytes are read; `hold`
    // repeats the check on the path that all new images share.
    TESSALY_TRY(room, check_image_room(*table, *width, *height));
    TESSALY_TRY(rgba, read_bytes_argument(call, "rgba"));
    auto image = image_from_rgba(std::move(*rgba), *width, *height);
    if (!image) return std::unexpected(argument_error(call.name, "rgba", image.error()));
    return hold(std::move(image));
  });

  services.insert_or_assign("image.from_bytes", [hold](const CommandCall& call) -> CommandResult {
    TESSALY_TRY(bytes, read_bytes_argument(call, "bytes"));
    // The dimensions are known only from the data, so the room is checked after decoding. A
    // decoding error passes through `hold` unchanged.
    return hold(decode_image(*bytes));
  });

  services.insert_or_assign("image.from_path", [hold](const CommandCall& call) -> CommandResult {
    TESSALY_TRY(path, read_path_argument(call, "path"));
    TESSALY_TRY(bytes, read_image_file(*path));
    return hold(decode_image(*bytes));
  });

  services.insert_or_assign("image.rgba", [table](const CommandCall& call) -> CommandResult {
    TESSALY_TRY(image, read_resource<ImageResource>(call, *table, "rid", "an image"));
    const auto& rgba = (*image)->image.rgba;
    // The answer gets its own copy of the pixels, since the held image is const and stays in the
    // table.
    return Json(std::vector<std::uint8_t>(rgba.begin(), rgba.end()));
  });

  services.insert_or_assign("image.size", [table](const CommandCall& call) -> CommandResult {
    TESSALY_TRY(image, read_resource<ImageResource>(call, *table, "rid", "an image"));
    return size_of((*image)->image);
  });
}

std::expected<std::shared_ptr<const RgbaImage>, std::string> read_icon_argument(const CommandCall& call,
                                                                                const ResourceTable& table,
                                                                                std::string_view key) {
  TESSALY_TRY(value, find_argument_value(call, key));
  // A missing or null argument is a success with an empty pointer, so callers must test the
  // pointer as well as the result.
  if (*value == nullptr || (*value)->is_null()) return std::shared_ptr<const RgbaImage>();
  TESSALY_TRY(image, read_resource<ImageResource>(call, table, key, "an image"));
  // Points at the pixels' RgbaImage but shares ownership of the whole ImageResource, so nothing is
  // copied and the resource lives as long as the icon does.
  return std::shared_ptr<const RgbaImage>(*image, &(*image)->image);
}

}  // namespace tessaly::shell

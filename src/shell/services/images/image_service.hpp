#pragma once
// The resource and image services of the pages ("resources.close",
// "image.*"): images made from RGBA or decoded from PNG, JPEG or ICO data,
// held in the window's resource table.

#include <memory>

#include "shell/services/images/image_codec.hpp"
#include "shell/bridge/page_calls.hpp"
#include "shell/services/resource_table.hpp"

namespace tessaly::shell {

struct ImageResource final : Resource {
  explicit ImageResource(RgbaImage decoded) : image(std::move(decoded)) {}
  const RgbaImage image;
};

// Reads the handle under `key` ("rid", ...) and finds the `T` it holds;
// `kind` names it in the error ("an image", "a menu").
template <typename T>
std::expected<std::shared_ptr<T>, std::string> read_resource(const CommandCall& call,
                                                             const ResourceTable& table,
                                                             std::string_view key,
                                                             std::string_view kind);

// Adds "resources.close" {rid} and "image.new" {rgba, width, height},
// "image.from_bytes" {bytes} (or a raw byte body), "image.from_path" {path},
// "image.rgba" {rid}, "image.size" {rid} over `table`, the window's.
void add_resource_services(ServiceTable& services, std::shared_ptr<ResourceTable> table);

}  // namespace tessaly::shell

#include "shell/services/service_arguments.hpp"

namespace tessaly::shell {

template <typename T>
std::expected<std::shared_ptr<T>, std::string> read_resource(const CommandCall& call,
                                                             const ResourceTable& table,
                                                             std::string_view key,
                                                             std::string_view kind) {
  auto id = read_unsigned_argument(call, key, UINT32_MAX);
  if (!id) return std::unexpected(std::move(id.error()));
  auto held = table.get<T>(static_cast<ResourceId>(*id));
  if (!held) return std::unexpected(resource_not_found(static_cast<ResourceId>(*id), kind));
  return held;
}

}  // namespace tessaly::shell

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
  std::uint64_t image_bytes() const noexcept override { return image.rgba.size(); }
  const RgbaImage image;
};

// Reads the handle under `key` ("rid", ...) and finds the `T` it holds;
// `kind` names it in the error ("an image", "a menu").
template <typename T>
std::expected<std::shared_ptr<T>, std::string> read_resource(const CommandCall& call,
                                                             const ResourceTable& table,
                                                             std::string_view key,
                                                             std::string_view kind);

// An operation that changes the `T` a page holds under "rid" (`kind` names
// it in the error) and has what is shown follow: `change(call, T&)`, then
// `show(owner, T&)`; the first error is the answer, otherwise null. `owner`
// (a menu or tray controller, kept by the operation) gives the table as
// resources().
template <typename T, typename Owner, typename Change, typename Show>
ServiceOperation changing_resource(std::shared_ptr<Owner> owner, std::string_view kind, Change change,
                                   Show show);

// The image under `key` as an icon (of a menu item, a tray icon), or none
// when the key is missing or null. The icon shares the image's pixels, so it
// lives on when the page closes the image.
std::expected<std::shared_ptr<const RgbaImage>, std::string> read_icon_argument(const CommandCall& call,
                                                                                const ResourceTable& table,
                                                                                std::string_view key);

// Why the page cannot hold one more image of `width` × `height` in `table`
// (the images it holds would pass the table's bound), or nothing.
std::expected<void, std::string> check_image_room(const ResourceTable& table, std::uint64_t width,
                                                  std::uint64_t height);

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
  TESSALY_TRY(id, read_unsigned_argument(call, key, UINT32_MAX));
  auto held = table.get<T>(static_cast<ResourceId>(*id));
  if (!held) return std::unexpected(resource_not_found(static_cast<ResourceId>(*id), kind));
  return held;
}

template <typename T, typename Owner, typename Change, typename Show>
ServiceOperation changing_resource(std::shared_ptr<Owner> owner, std::string_view kind, Change change,
                                   Show show) {
  return [owner, kind, change, show](const CommandCall& call) -> CommandResult {
    TESSALY_TRY(held, read_resource<T>(call, owner->resources(), "rid", kind));
    if (auto done = change(call, **held); !done) return std::unexpected(std::move(done.error()));
    if (auto shown = show(*owner, **held); !shown) return std::unexpected(std::move(shown.error()));
    return Json(nullptr);
  };
}

}  // namespace tessaly::shell

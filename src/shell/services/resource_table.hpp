#pragma once
// The handles a page holds to objects the shell keeps for it (images, menus,
// menu items, ...). One table per window: ids are handed out in increasing
// order and never reused, so an id a page kept from before a close, or from a
// page that has gone, never reaches another object. The table is emptied when
// the window's page goes away (navigation, reload): what the page created
// lives no longer than the page, except where the shell itself still uses it
// (a menu shown as the window's menu bar keeps its items).

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "shell/services/limits.hpp"

namespace tessaly::shell {

// Anything a page can hold a handle to.
class Resource {
 public:
  virtual ~Resource() = default;
  // The decoded image bytes this object keeps, counted against the page's
  // bound while the table holds it.
  virtual std::uint64_t image_bytes() const noexcept { return 0; }
};

using ResourceId = std::uint32_t;

class ResourceTable {
 public:
  explicit ResourceTable(ResourceLimits limits = {}) : limits_(limits) {}

  // Hands out a new id for `resource`; the same object may be held under
  // more than one id.
  ResourceId add(std::shared_ptr<Resource> resource);

  // The object under `id` when it is a `T`; null when there is none, or it
  // is of another kind.
  template <typename T>
  std::shared_ptr<T> get(ResourceId id) const {
    return std::dynamic_pointer_cast<T>(find(id));
  }
  std::shared_ptr<Resource> find(ResourceId id) const;

  // An id under which `resource` is held, if any.
  std::optional<ResourceId> id_of(const Resource* resource) const;

  // Releases the handle; false when there was none under `id`.
  bool close(ResourceId id);

  // Releases every handle: the page has gone. The page's counts start again
  // from zero, also for menu entries the shell still shows (a menu bar).
  void clear() noexcept;

  std::size_t size() const noexcept { return entries_.size(); }

  const ResourceLimits& limits() const noexcept { return limits_; }
  // The image bytes of every object held, each counted once per handle.
  std::uint64_t image_bytes() const noexcept { return image_bytes_; }

  // Counts one menu entry as the page's until the returned hold is dropped
  // (with the entry that keeps it) or the page goes; null when the page has
  // limits().menu_entries already.
  std::shared_ptr<const void> hold_menu_entry();
  std::size_t menu_entries() const noexcept { return menu_count_->held; }

 private:
  // Shared with the holds, which outlive the table when a menu does.
  struct MenuCount {
    std::size_t held = 0;
    std::uint64_t page = 0;  // which page's holds count
  };

  ResourceLimits limits_;
  std::map<ResourceId, std::shared_ptr<Resource>> entries_;
  ResourceId next_ = 1;
  std::uint64_t image_bytes_ = 0;
  std::shared_ptr<MenuCount> menu_count_ = std::make_shared<MenuCount>();
};

}  // namespace tessaly::shell

namespace tessaly::shell {

// The answer for a handle that holds no `kind` ("image", "menu", ...): never
// handed out, closed, of another kind, or of a page that has gone.
std::string resource_not_found(ResourceId id, std::string_view kind);

}  // namespace tessaly::shell

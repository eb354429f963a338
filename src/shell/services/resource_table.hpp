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

namespace tessaly::shell {

// Anything a page can hold a handle to.
class Resource {
 public:
  virtual ~Resource() = default;
};

using ResourceId = std::uint32_t;

class ResourceTable {
 public:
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

  // Releases every handle: the page has gone.
  void clear() noexcept { entries_.clear(); }

  std::size_t size() const noexcept { return entries_.size(); }

 private:
  std::map<ResourceId, std::shared_ptr<Resource>> entries_;
  ResourceId next_ = 1;
};

}  // namespace tessaly::shell

namespace tessaly::shell {

// The answer for a handle that holds no `kind` ("image", "menu", ...): never
// handed out, closed, of another kind, or of a page that has gone.
std::string resource_not_found(ResourceId id, std::string_view kind);

}  // namespace tessaly::shell

#include "shell/services/resource_table.hpp"

#include <stdexcept>
#include <utility>

namespace tessaly::shell {

ResourceId ResourceTable::add(std::shared_ptr<Resource> resource) {
  // Four billion handles in one window's life: a page that gets there is
  // refused rather than handed an id that was used before.
  if (next_ == 0) throw std::length_error("no resource ids left in this window");
  const ResourceId id = next_++;
  entries_.emplace(id, std::move(resource));
  return id;
}

std::shared_ptr<Resource> ResourceTable::find(ResourceId id) const {
  const auto entry = entries_.find(id);
  return entry == entries_.end() ? nullptr : entry->second;
}

std::optional<ResourceId> ResourceTable::id_of(const Resource* resource) const {
  for (const auto& [id, held] : entries_) {
    if (held.get() == resource) return id;
  }
  return std::nullopt;
}

bool ResourceTable::close(ResourceId id) { return entries_.erase(id) > 0; }

}  // namespace tessaly::shell

namespace tessaly::shell {

std::string resource_not_found(ResourceId id, std::string_view kind) {
  std::string text = "resource ";
  text.append(std::to_string(id)).append(" is not ").append(kind).append(" of this page");
  return text;
}

}  // namespace tessaly::shell

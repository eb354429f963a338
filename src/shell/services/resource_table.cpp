#include "shell/services/resource_table.hpp"

#include <stdexcept>
#include <utility>

namespace tessaly::shell {
namespace {

// What every menu entry hold points at: a hold is only its deleter, but a
// null one would read as "refused".
constexpr char kHoldTag = 0;

}  // namespace

ResourceId ResourceTable::add(std::shared_ptr<Resource> resource) {
  // Four billion handles in one window's life: a page that gets there is
  // refused rather than handed an id that was used before.
  if (next_ == 0) throw std::length_error("no resource ids left in this window");
  const ResourceId id = next_++;
  image_bytes_ += resource->image_bytes();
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

bool ResourceTable::close(ResourceId id) {
  const auto entry = entries_.find(id);
  if (entry == entries_.end()) return false;
  image_bytes_ -= entry->second->image_bytes();
  entries_.erase(entry);
  return true;
}

void ResourceTable::clear() noexcept {
  entries_.clear();
  image_bytes_ = 0;
  menu_count_->held = 0;
  ++menu_count_->page;
}

std::shared_ptr<const void> ResourceTable::hold_menu_entry() {
  if (menu_count_->held >= limits_.menu_entries) return nullptr;
  ++menu_count_->held;
  // The hold is no object of its own: its deleter gives the count back, only
  // to the page that took it.
  const std::weak_ptr<MenuCount> count = menu_count_;
  const std::uint64_t page = menu_count_->page;
  return std::shared_ptr<const void>(&kHoldTag, [count, page](const void*) noexcept {
    if (const auto held = count.lock(); held && held->page == page) --held->held;
  });
}

}  // namespace tessaly::shell

namespace tessaly::shell {

std::string resource_not_found(ResourceId id, std::string_view kind) {
  std::string text = "resource ";
  text.append(std::to_string(id)).append(" is not ").append(kind).append(" of this page");
  return text;
}

}  // namespace tessaly::shell

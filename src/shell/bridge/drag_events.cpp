#include "shell/bridge/drag_events.hpp"

#include <array>
#include <cstdint>
#include <utility>

#include "shell/services/event_service.hpp"

namespace tessaly::shell {
namespace {

struct PhaseName {
  DragPhase phase;
  std::string_view message;  // as a drag message names it
  std::string_view event;    // the window event
};

constexpr std::array<PhaseName, 4> kPhases = {{
    {DragPhase::enter, "enter", window_event::kDragEnter},
    {DragPhase::over, "over", window_event::kDragOver},
    {DragPhase::drop, "drop", window_event::kDragDrop},
    {DragPhase::leave, "leave", window_event::kDragLeave},
}};

constexpr std::string_view kDragHead = R"({"drag":)";

// Far beyond any screen, and small enough that adding the web view's offset
// cannot overflow.
constexpr std::int64_t kLargestCoordinate = std::int64_t{1} << 30;

}  // namespace

std::string_view DragEvent::name() const noexcept {
  for (const PhaseName& entry : kPhases) {
    if (entry.phase == phase) return entry.event;
  }
  return {};
}

Json DragEvent::payload() const {
  if (phase == DragPhase::leave) return Json(nullptr);
  if (phase != DragPhase::drop) return Json{{"position", position_json(position)}};
  return Json{{"paths", paths}, {"position", position_json(position)}};
}

bool is_drag_message(std::string_view text) noexcept { return text.starts_with(kDragHead); }

std::expected<DragMessage, std::string> parse_drag_message(std::string_view text) {
  if (!is_drag_message(text)) return std::unexpected(std::string("no drag message"));
  const auto read = read_json(text);
  if (!read || !read->is_object()) return std::unexpected(std::string("the drag message is not a JSON object"));
  const Json& message = *read;
  const auto text_member = [&](std::string_view key) -> const std::string* {
    const auto member = message.find(key);
    return member != message.end() && member->is_string() ? &member->get_ref<const std::string&>() : nullptr;
  };
  const std::string* kind = text_member("drag");
  const std::string* secret = text_member("secret");
  const std::string* origin = text_member("origin");
  if (kind == nullptr || secret == nullptr || origin == nullptr) {
    return std::unexpected(std::string("the drag message lacks its kind, secret or origin"));
  }
  DragMessage parsed{.phase = DragPhase::over, .secret = *secret, .origin = *origin, .position = {}};
  bool known = false;
  for (const PhaseName& entry : kPhases) {
    if (entry.message == *kind) {
      parsed.phase = entry.phase;
      known = true;
    }
  }
  if (!known) return std::unexpected("no drag is called " + dump_json(Json(*kind)));
  if (parsed.phase == DragPhase::leave) return parsed;

  const auto coordinate = [&](std::string_view key) -> std::expected<int, std::string> {
    const auto member = message.find(key);
    if (member == message.end() || !member->is_number_integer()) {
      return std::unexpected("the drag message's " + std::string(key) + " is not a whole number");
    }
    const bool in_range = member->is_number_unsigned()
                              ? member->get<std::uint64_t>() <= static_cast<std::uint64_t>(kLargestCoordinate)
                              : member->get<std::int64_t>() >= -kLargestCoordinate;
    if (!in_range) return std::unexpected("the drag message's " + std::string(key) + " is out of range");
    return static_cast<int>(member->get<std::int64_t>());
  };
  auto x = coordinate("x");
  if (!x) return std::unexpected(std::move(x.error()));
  auto y = coordinate("y");
  if (!y) return std::unexpected(std::move(y.error()));
  parsed.position = {*x, *y};
  return parsed;
}

}  // namespace tessaly::shell

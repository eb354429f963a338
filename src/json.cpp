#include "json.hpp"

namespace tessaly {

std::expected<Json, JsonReadError> read_json(std::string_view text) {
  // nlohmann's reader takes a NUL byte for the end of the input and would
  // accept whatever came before it; a raw NUL is never part of JSON text.
  if (text.find('\0') != std::string_view::npos) return std::unexpected(JsonReadError::invalid);

  // The parser keeps its own stack on the heap; the callback sees the depth
  // of every container before it is built and drops what lies too deep, so
  // no value deeper than the bound ever exists.
  bool too_deep = false;
  const Json::parser_callback_t bound = [&too_deep](int depth, Json::parse_event_t event, Json&) {
    if (event != Json::parse_event_t::object_start && event != Json::parse_event_t::array_start) {
      return true;
    }
    if (static_cast<std::size_t>(depth) < kMaxJsonDepth) return true;
    too_deep = true;
    return false;
  };
  Json value = Json::parse(text, bound, /*allow_exceptions=*/false);
  if (too_deep) return std::unexpected(JsonReadError::too_deep);
  if (value.is_discarded()) return std::unexpected(JsonReadError::invalid);
  return value;
}

std::string too_deep_reason() {
  return "arrays and objects nested deeper than " + std::to_string(kMaxJsonDepth) + " levels";
}

}  // namespace tessaly

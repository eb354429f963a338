#pragma once

#include <expected>
#include <string>

#include "json.hpp"

namespace tessaly {

// What a command handler hands back: a JSON success value, or a command error text.
using CommandResult = std::expected<Json, std::string>;

}  // namespace tessaly

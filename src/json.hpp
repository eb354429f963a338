#pragma once
// JSON as the bridge speaks it: objects keep their members in insertion order,
// so records are encoded in the order they are declared.

#include <nlohmann/json.hpp>

namespace tessaly {
using Json = nlohmann::ordered_json;
}

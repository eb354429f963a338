#pragma once

#include "core/command_result.hpp"

namespace tessaly::engine {

struct EngineTelemetry {
  std::string version;
  bool is_air_gapped = false;
  std::string engine_status;
};

// The fixed report; touches neither the engine nor the file system.
EngineTelemetry engine_telemetry();

// The record as a JSON object, members in declaration order.
Json to_json(const EngineTelemetry& telemetry);

CommandResult get_engine_telemetry();

}  // namespace tessaly::engine

#include "core/engine/engine_telemetry.hpp"

namespace tessaly::engine {

EngineTelemetry engine_telemetry() {
  // The version is this command's own constant, not the application's version.
  return {
      .version = "0.2.0-sovereign",
      .is_air_gapped = true,
      .engine_status = "Sovereign Disinfection Core Active",
  };
}

Json to_json(const EngineTelemetry& telemetry) {
  Json record = Json::object();
  record["version"] = telemetry.version;
  record["is_air_gapped"] = telemetry.is_air_gapped;
  record["engine_status"] = telemetry.engine_status;
  return record;
}

CommandResult get_engine_telemetry() { return to_json(engine_telemetry()); }

}  // namespace tessaly::engine

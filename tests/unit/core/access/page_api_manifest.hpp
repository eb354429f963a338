#pragma once
// The page API package's description of the host, packages/page-api/api.json,
// carried in the unit tests as it is (tests/unit/CMakeLists.txt).

#include <string_view>

namespace tessaly::test_texts {

std::string_view page_api_manifest() noexcept;

}  // namespace tessaly::test_texts

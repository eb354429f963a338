#include "json.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using tessaly::JsonReadError;
using tessaly::kMaxJsonDepth;
using tessaly::read_json;

// `depth` arrays inside one another around `core`: nest("[", "]", 2, "1") is [[1]].
std::string nest(std::string_view open, std::string_view close, std::size_t depth,
                 std::string_view core = "") {
  std::string text;
  for (std::size_t i = 0; i < depth; ++i) text.append(open);
  text.append(core);
  for (std::size_t i = 0; i < depth; ++i) text.append(close);
  return text;
}

TEST(ReadJson, ReadsValidTextAndRefusesWhatIsNotOneJsonValue) {
  struct Case {
    std::string text;
    bool valid;
  };
  for (const Case& c : {
           Case{R"({"cmd":"x","args":{"a":[1,2.5,null,true,"\u00e9"]}})", true},
           Case{" 42 ", true},
           Case{R"("a [ { string")", true},
           Case{"", false},
           Case{"{", false},
           Case{"{} {}", false},
           Case{"{}x", false},
           Case{std::string("{}\0", 3), false},
           Case{std::string("{\"cmd\":\"get_engine_telemetry\"}\0{\"cmd\":5}", 40), false},
           Case{std::string("\0{}", 3), false},
           Case{std::string("{\"a\":\"x\0y\"}", 11), false},
           Case{"\"\xC3\x28\"", false},
       }) {
    const auto value = read_json(c.text);
    EXPECT_EQ(value.has_value(), c.valid) << c.text;
    if (!c.valid && !value) {
      EXPECT_EQ(value.error(), JsonReadError::invalid) << c.text;
    }
  }
}

TEST(ReadJson, NestingIsBoundedWhateverTheContainers) {
  // Brackets inside strings, escaped quotes included, are text, not nesting.
  const std::string bracket_text = "\"\\\"" + std::string(100000, '[') + "\"";
  ASSERT_TRUE(read_json(bracket_text));

  struct Case {
    std::string text;
    std::expected<void, JsonReadError> outcome;
  };
  const auto too_deep = std::unexpected(JsonReadError::too_deep);
  for (const Case& c : {
           Case{nest("[", "]", kMaxJsonDepth), {}},
           Case{nest("{\"a\":", "}", kMaxJsonDepth - 1, "{}"), {}},
           Case{nest("[{\"k\":", "}]", kMaxJsonDepth / 2, "0"), {}},
           Case{nest("[", "]", kMaxJsonDepth, bracket_text), {}},
           Case{nest("[", "]", kMaxJsonDepth + 1), too_deep},
           Case{nest("{\"a\":", "}", kMaxJsonDepth, "{}"), too_deep},
           Case{nest("[{\"k\":", "}]", kMaxJsonDepth / 2, "[]"), too_deep},
           // Too deep is found before the text turns out to be cut short.
           Case{std::string(20000, '['), too_deep},
           Case{nest("[", "]", 20000), too_deep},
           Case{nest("{\"a\":", "}", 20000, "1"), too_deep},
       }) {
    const auto value = read_json(c.text);
    if (c.outcome) {
      EXPECT_TRUE(value) << c.text.substr(0, 40);
    } else {
      ASSERT_FALSE(value) << c.text.substr(0, 40);
      EXPECT_EQ(value.error(), c.outcome.error()) << c.text.substr(0, 40);
    }
  }
}

TEST(ReadJson, AValueAtTheLimitCanBeDumpedCopiedAndDestroyed) {
  const std::string text = nest("[{\"k\":", "}]", kMaxJsonDepth / 2, "\"leaf\"");
  auto value = read_json(text);
  ASSERT_TRUE(value);
  const tessaly::Json copy = *value;
  EXPECT_EQ(copy.dump(), text);
}

}  // namespace

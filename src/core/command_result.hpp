#pragma once

#include <expected>
#include <iosfwd>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "core/json.hpp"
#include "platform/checked_text.hpp"

// Declares `name` as the outcome of `expression` (a std::expected) and, when
// that is an error, returns the error from the calling function, which must
// return a std::expected with the same error type. A statement of its own.
#define TESSALY_TRY(name, expression) \
  auto name = (expression);           \
  if (!name) return std::unexpected(std::move(name.error()))

namespace tessaly {

// What a command handler hands back: a JSON success value, or a command error text.
using CommandResult = std::expected<Json, std::string>;

// A success value as a call is answered with it: JSON, or a text known to be
// valid UTF-8 (an engine report, decoded as it was captured) that is written
// out as a JSON string without being checked or joined again.
class CommandValue {
 public:
  CommandValue() = default;  // JSON null
  CommandValue(Json value) : value_(std::move(value)) {}
  CommandValue(text::CheckedText text) : value_(std::move(text)) {}

  // The text, or null when the value is JSON.
  const text::CheckedText* text() const noexcept { return std::get_if<text::CheckedText>(&value_); }
  text::CheckedText* text() noexcept { return std::get_if<text::CheckedText>(&value_); }
  // The JSON value, when it is not a text (std::bad_variant_access otherwise).
  const Json& json() const { return std::get<Json>(value_); }
  Json& json() { return std::get<Json>(value_); }

  // The value as JSON: a text becomes a JSON string. Copies; for small
  // values and tests.
  Json to_json() const;

 private:
  std::variant<Json, text::CheckedText> value_;
};

// A command error as a call is answered with it: a text of the handler's
// own, or a prefix followed by what a child wrote, kept as the checked text
// it was captured as (an engine's standard error can be as large as a
// report), so that it takes the way of a text result: never joined, never
// checked again.
class CommandError {
 public:
  CommandError(std::string text) : text_(std::move(text)) {}
  CommandError(const char* text) : text_(std::string(text)) {}
  // `prefix` (valid UTF-8) as the text's first part, then `reason`'s parts.
  CommandError(std::string_view prefix, text::CheckedText reason)
      : text_(text::CheckedText::prefixed(prefix, std::move(reason))) {}

  // The text as captured, or null when it is a text of the handler's own.
  const text::CheckedText* checked() const noexcept { return std::get_if<text::CheckedText>(&text_); }
  text::CheckedText* checked() noexcept { return std::get_if<text::CheckedText>(&text_); }

  // `use` called with the text: a const std::string& or a const
  // text::CheckedText&.
  template <class Use>
  decltype(auto) visit(Use&& use) const {
    return std::visit(std::forward<Use>(use), text_);
  }

  // The whole text in one string (a copy): for small errors and tests.
  std::string message() const;

  friend bool operator==(const CommandError& error, std::string_view text) { return error.message() == text; }

 private:
  std::variant<std::string, text::CheckedText> text_;
};

// For test output.
std::ostream& operator<<(std::ostream& out, const CommandError& error);

// The one answer of a call: a success value, or a command error. Every
// CommandResult is one.
using CommandAnswer = std::expected<CommandValue, CommandError>;

// The answer with a text value made a JSON string (a copy): for small
// answers and tests.
inline CommandResult to_result(const CommandAnswer& answer) {
  if (!answer) return std::unexpected(answer.error().message());
  return answer->to_json();
}

}  // namespace tessaly

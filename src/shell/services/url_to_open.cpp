#include "shell/services/url_to_open.hpp"

#include <array>
#include <cstdio>
#include <utility>

#include "platform/text.hpp"

namespace tessaly::shell {
namespace {

bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// Beyond the White_Space property: characters that show as nothing and that
// some handlers drop or split on (the Mongolian vowel separator was a space
// once).
bool is_space_or_invisible(char32_t c) {
  return text::is_white_space(c) || c == 0x180E || c == 0x200B || c == 0xFEFF;
}

std::string code_point_name(char32_t c) {
  std::array<char, 16> name{};
  std::snprintf(name.data(), name.size(), "U+%04X", static_cast<unsigned>(c));
  return name.data();
}

// One round of percent-decoding, with '+' read as a space as form decoders do.
std::string percent_decoded(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && text::hex_digit_value(text[i + 1]) >= 0 && text::hex_digit_value(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(text::hex_digit_value(text[i + 1]) * 16 + text::hex_digit_value(text[i + 2])));
      i += 2;
    } else {
      out.push_back(text[i] == '+' ? ' ' : text[i]);
    }
  }
  return out;
}

// A parameter's name as a mail program may end up reading it: decoded until
// nothing changes (a name encoded twice is decoded twice by some), without
// the spaces or control bytes around it, in lower case.
std::string name_as_read(std::string_view raw) {
  std::string name(raw);
  for (std::string decoded = percent_decoded(name); decoded != name; decoded = percent_decoded(name)) {
    name = std::move(decoded);
  }
  const auto blank = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  while (!name.empty() && blank(name.back())) name.pop_back();
  std::size_t begin = 0;
  while (begin < name.size() && blank(name[begin])) ++begin;
  return text::ascii_lower(std::string_view(name).substr(begin));
}

// The first parameter of a mailto: URL's query that asks for an attachment,
// as the page wrote its name; empty when there is none. Parameters are split
// at '&' and, as some mail programs also do, at ';'.
std::string_view attachment_parameter(std::string_view url) {
  constexpr std::string_view kScheme = "mailto:";
  if (url.size() < kScheme.size() || text::ascii_lower(url.substr(0, kScheme.size())) != kScheme) return {};
  const std::size_t query = url.find('?');
  if (query == std::string_view::npos) return {};
  std::string_view rest = url.substr(query + 1);
  while (true) {
    const std::size_t end = rest.find_first_of("&;");
    const std::string_view parameter = rest.substr(0, end);
    const std::string_view raw_name = parameter.substr(0, parameter.find('='));
    const std::string name = name_as_read(raw_name);
    if (name == "attach" || name == "attachment") return raw_name;
    if (end == std::string_view::npos) return {};
    rest = rest.substr(end + 1);
  }
}

}  // namespace

std::expected<void, std::string> check_url_to_open(std::string_view url) {
  if (text::valid_utf8_prefix(url) != url.size()) return std::unexpected("the URL is not valid UTF-8");
  for (std::size_t at = 0; at < url.size();) {
    std::size_t length = 0;
    const char32_t c = text::code_point_at(url, at, &length);
    if (is_control(c)) {
      return std::unexpected("the URL holds the control character " + code_point_name(c) +
                             ", which cannot be passed on");
    }
    if (is_space_or_invisible(c)) {
      return std::unexpected("the URL holds the space character " + code_point_name(c) +
                             ", which cannot be passed on; percent-encode it");
    }
    at += length;
  }
  if (const std::string_view name = attachment_parameter(url); !name.empty()) {
    return std::unexpected("a mailto: URL cannot ask for a file to be attached (parameter `" +
                           std::string(name) + "`)");
  }
  return {};
}

}  // namespace tessaly::shell

/*
 * Answers requests for the UI from the table of carried files, and builds the URLs its pages are
 * loaded from. For a GET or HEAD request, serve_carried_file passes the URL path to carried_path,
 * which decodes and vets it, then looks the result up with find_carried_file; a failure in either
 * step leaves the 404 set at the start. Nothing is kept between calls. The response views the
 * table's bytes and content type, so the table must outlive it.
 */
#include "shell/content/embedded_ui.hpp"
#include "platform/text.hpp"
#include "shell/content/policy_header.hpp"

#include <algorithm>
#include <stdexcept>

namespace tessaly::shell {
namespace {

constexpr std::string_view kIndex = "index.html";
constexpr std::string_view kNotFoundType = "text/plain; charset=utf-8";

bool is_control(unsigned char c) { return c < 0x20 || c == 0x7f; }

}  // namespace

// The carried URL is parsed only when the table has entries; if it does not parse, this throws
// std::runtime_error with the parser's message.
Url ui_base_url(const UiSource& source, std::string_view carried_url) {
  if (source.carried_files.empty()) return source.dev_server;
  auto url = parse_http_url(carried_url);
  if (!url) throw std::runtime_error(url.error());
  return std::move(*url);
}

std::string page_origin(const Url& url) {
  const bool default_port = (url.scheme == "http" && url.port == 80) ||
                            (url.scheme == "https" && url.port == 443) || url.port == 0;
  std::string text = url.scheme + "://" + url.host;
  if (!default_port) text.append(":").append(std::to_string(url.port));
  return text;
}

std::string page_url(const Url& url, std::string_view page) {
  std::string text = page_origin(url);
  // Keeps the folder part of the path: "/app/main" gives "/app/". Without a slash, rfind returns
  // npos, which wraps to 0 when 1 is added, so nothing is appended.
  text.append(url.path, 0, url.path.rfind('/') + 1);
  text.append(page);
  return text;
}

std::optional<std::string> carried_path(std::string_view url_path) {
  url_path = url_path.substr(0, url_path.find_first_of("?#"));
  if (!url_path.starts_with('/')) return std::nullopt;
  url_path.remove_prefix(1);

  std::string path;
  std::string segment;
  // Judges a segment after decoding, so "%2e%2e" is refused just as ".." is. Only the last segment
  // may be empty, which is how a folder path ends.
  const auto end_segment = [&](bool last) {
    if (segment == "." || segment == "..") return false;
    if (segment.empty() && !last) return false;  // "//" would name the same file twice
    path += segment;
    if (!last) path += '/';
    segment.clear();
    return true;
  };
  for (std::size_t i = 0; i < url_path.size(); ++i) {
    const char c = url_path[i];
    if (c == '/') {
      if (!end_segment(false)) return std::nullopt;
      continue;
    }
    if (c == '\\' || is_control(static_cast<unsigned char>(c))) return std::nullopt;
    if (c != '%') {
      segment += c;
      continue;
    }
    if (i + 2 >= url_path.size()) return std::nullopt;
    const int high = text::hex_digit_value(url_path[i + 1]);
    const int low = text::hex_digit_value(url_path[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    const auto decoded = static_cast<unsigned char>(high * 16 + low);
    // An encoded separator would join segments the checks above saw apart.
    if (decoded == '/' || decoded == '\\' || is_control(decoded)) return std::nullopt;
    // Each escape is decoded once: "%2541" yields the text "%41", not "A", because the decoded '%'
    // is not read again.
    segment += static_cast<char>(decoded);
    i += 2;
  }
  if (!end_segment(true)) return std::nullopt;
  if (path.empty() || path.ends_with('/')) path += kIndex;
  return path;
}

const CarriedFile* find_carried_file(CarriedFiles files, std::string_view path) noexcept {
  // lower_bound gives the first entry not less than the path, which may be a different file, hence
  // the comparison that follows. An unsorted table would make existing files go unfound.
  const auto found = std::lower_bound(files.begin(), files.end(), path,
                                      [](const CarriedFile& file, std::string_view wanted) {
                                        return file.path < wanted;
                                      });
  if (found == files.end() || found->path != path) return nullptr;
  return &*found;
}

UiResponse serve_carried_file(CarriedFiles files, std::string_view policy, std::string_view method,
                              std::string_view url_path) {
  UiResponse response;
  response.status = 404;
  response.reason = "Not Found";
  response.content_type = kNotFoundType;
  const bool head = method == "HEAD";
  if (method != "GET" && !head) {
    response.status = 405;
    response.reason = "Method Not Allowed";
  } else if (const auto path = carried_path(url_path)) {
    if (const CarriedFile* file = find_carried_file(files, *path)) {
      response.status = 200;
      response.reason = "OK";
      response.content_type = file->content_type;
      // HEAD keeps the status, type and ETag that GET would get.
      if (!head) response.body = file->bytes;
      std::string tag;
      tag.reserve(file->sha256.size() + 2);
      tag.append(1, '"').append(file->sha256).append(1, '"');
      response.headers.emplace_back("ETag", std::move(tag));
    }
  }
  response.headers.emplace_back(kPolicyHeader, std::string(policy));
  response.headers.emplace_back("Content-Type", std::string(response.content_type));
  response.headers.emplace_back("X-Content-Type-Options", "nosniff");
  return response;
}

}  // namespace tessaly::shell

#pragma once
// The page scripts' files beside this header, carried in the program: each
// function returns its file's bytes as they are (tessaly_add_carried_texts in
// cmake/embed-ui.cmake generates them at build time). The texts are templates:
// their @NAME@ placeholders are filled in by the code that sends them.

#include <cstddef>
#include <string>
#include <string_view>

namespace tessaly::shell::script_files {

std::string_view page_api() noexcept;            // page_api.js
std::string_view bridge() noexcept;              // bridge.js
std::string_view webview2_transport() noexcept;  // webview2_transport.js
std::string_view webkit_transport() noexcept;    // webkit_transport.js

// A transport's file holds the one function expression that goes into the
// bridge script's slot; the line break that ends the file is not part of it.
constexpr std::string_view expression(std::string_view file) noexcept {
  return file.ends_with('\n') ? file.substr(0, file.size() - 1) : file;
}

// Puts `value` in place of every `placeholder` in `text`, never looking for
// placeholders in what it has put in.
inline void fill(std::string& text, std::string_view placeholder, std::string_view value) {
  for (std::size_t at = text.find(placeholder); at != std::string::npos;
       at = text.find(placeholder, at + value.size())) {
    text.replace(at, placeholder.size(), value);
  }
}

}  // namespace tessaly::shell::script_files

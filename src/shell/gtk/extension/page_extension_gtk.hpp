#pragma once
// What the UI process and the web process extension (page_extension_gtk.cpp)
// agree on. Large text answers do not travel in the script message's reply,
// which WebKit converts, hashes and copies on both sides: the UI process puts
// the text in a sealed memory file and hands its descriptor to the extension,
// which gives the bytes to the bridge to decode in the web process.

#include <cstddef>
#include <string_view>

namespace tessaly::shell::gtk {

// The script world the bridge script runs in. The extension names the same
// world, so it reaches the bridge's globals and nothing of the page's.
inline constexpr const char* kBridgeWorldName = "tessaly-bridge";

// The bridge's entry for large texts, in its world: (token, UTF-8 bytes as
// a Uint8Array).
inline constexpr std::string_view kHostTextEntry = "tessalyHostText";

// The user message that carries a large text to the extension. Its
// parameters are (token, origin) as "(ts)"; its descriptor list holds one
// sealed memory file with the UTF-8 text. The extension replies with a
// boolean: whether the bridge got the text.
inline constexpr const char* kTextAnswerMessage = "tessaly.text-answer";
inline constexpr const char* kTextAnswerParameters = "(ts)";

// Texts from this size on go through the extension; smaller ones are
// cheaper in the reply itself.
inline constexpr std::size_t kExtensionTextMinimum = std::size_t{64} << 10;

}  // namespace tessaly::shell::gtk

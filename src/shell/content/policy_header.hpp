#pragma once
// The header that carries the UI's content security policy on every
// response the host makes or passes on itself: the carried files, the
// waiting page, and on Windows a development build's documents fetched from
// the server. (GTK gives pages of the server the policy as the web view's
// default instead: web_view_gtk.cpp.)

#include <string_view>

namespace tessaly::shell {

inline constexpr std::string_view kPolicyHeader = "Content-Security-Policy";

}  // namespace tessaly::shell

#pragma once
// The carried UI on WebView2: every request for the app's own host name
// ("https://tessaly.localhost/") answered from the table of carried files,
// never from the network or the disk (ui_filter_win32.cpp).

#include "../../../config/application_context.hpp"
#include "WebView2.h"

namespace tessaly::shell::win32 {

// Filters every request (documents, scripts, styles, images, fetches) for
// the app's host name and answers it with what serve_carried_file() says:
// the file with its type, 404 or 405, always with the content security
// policy as a response header. The table must not be empty.
HRESULT serve_carried_ui(ICoreWebView2* web_view, ICoreWebView2Environment* environment,
                         const ApplicationContext& context);

}  // namespace tessaly::shell::win32

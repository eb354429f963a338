#pragma once
// The app's own host name on WebView2 ("https://tessaly.localhost/"): every
// request for it answered from the table of carried files in a production
// build, with the waiting page in a development build; never from the
// network or the disk (ui_filter_win32.cpp).

#include "core/context/application_context.hpp"
#include "WebView2.h"

namespace tessaly::shell::win32 {

// Filters every request (documents, scripts, styles, images, fetches) for
// the app's host name and answers it with what serve_carried_file() says
// (serve_waiting_page() when the table is empty): the file with its type,
// 404 or 405, always with the content security policy as a response header.
HRESULT serve_app_origin(ICoreWebView2* web_view, ICoreWebView2Environment* environment,
                         const ApplicationContext& context);

// "https://tessaly.localhost", as the runtime writes its requests' URIs.
std::string app_origin();

}  // namespace tessaly::shell::win32

// The app's own URI scheme on WebKitGTK ("tessaly://localhost/"): the carried
// UI of a production build answered from the table of carried files, or a
// development build's waiting page; never the network or the disk. What a
// request gets is decided by the shared code (embedded_ui.cpp,
// waiting_page.cpp); this file only hands WebKit its answer.
#if defined(_WIN32)
#error "ui_scheme_gtk.cpp is for GTK desktops only"
#endif

#include "shell/gtk/ui_scheme_gtk.hpp"

#include <libsoup/soup.h>

#include <stdexcept>
#include <string>

#include "shell/content/embedded_ui.hpp"
#include "shell/content/waiting_page.hpp"
#include "shell/gtk/gobject_ptr.hpp"

namespace tessaly::shell::gtk {
namespace {

void unref_headers(SoupMessageHeaders* headers) noexcept { soup_message_headers_unref(headers); }
using HeadersPtr = platform::Handle<SoupMessageHeaders*, &unref_headers, nullptr>;

// What the scheme serves; lives as long as the program.
struct SchemeSource {
  const ApplicationContext* context;
  std::string waiting_page;  // a development build's only page
};

void on_request(WebKitURISchemeRequest* request, gpointer data) {
  const auto* source = static_cast<const SchemeSource*>(data);
  const ApplicationContext& context = *source->context;
  // The path as the page asked for it, still percent-encoded: WebKit's own
  // path is decoded, and an encoded separator must be refused, not followed.
  const std::string uri = webkit_uri_scheme_request_get_uri(request);
  const std::string origin = app_origin_url().origin();
  std::string path;  // empty (refused) for any other host
  if (uri.size() > origin.size() && uri.compare(0, origin.size(), origin) == 0 &&
      uri[origin.size()] == '/') {
    path = uri.substr(origin.size());
  }
  const char* method_text = webkit_uri_scheme_request_get_http_method(request);
  const std::string_view method = method_text != nullptr ? method_text : "GET";
  const UiResponse answer =
      context.ui_source.carried_files.empty()
          ? serve_waiting_page(source->waiting_page, context.content_security_policy, method, path)
          : serve_carried_file(context.ui_source.carried_files, context.content_security_policy,
                               method, path);

  // The table's bytes live as long as the program: the stream borrows them.
  const GObjectPtr<GInputStream> body(g_memory_input_stream_new_from_data(
      answer.body.data(), static_cast<gssize>(answer.body.size()), nullptr));
  const GObjectPtr<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(body.get(), static_cast<gint64>(answer.body.size())));
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(answer.status),
                                        std::string(answer.reason).c_str());
  webkit_uri_scheme_response_set_content_type(response.get(), std::string(answer.content_type).c_str());
  // The response takes the headers over.
  HeadersPtr headers(soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE));
  for (const auto& [name, value] : answer.headers) {
    soup_message_headers_append(headers.get(), std::string(name).c_str(), value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response.get(), headers.take());
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace

Url app_origin_url() {
  auto url = parse_http_url(kCarriedUiUrlGtk);
  if (!url) throw std::runtime_error(url.error());
  return std::move(*url);
}

void register_ui_scheme(const ApplicationContext& context) {
  WebKitWebContext* web = webkit_web_context_get_default();
  const std::string scheme(kAppScheme);
  std::string waiting_page;
  if (context.ui_source.carried_files.empty()) {
    waiting_page = waiting_page_html(page_url(context.ui_source.dev_server, ""));
  }
  auto* source = new SchemeSource{&context, std::move(waiting_page)};
  webkit_web_context_register_uri_scheme(
      web, scheme.c_str(), on_request, source,
      [](gpointer data) { delete static_cast<SchemeSource*>(data); });
  // A secure origin of its own that answers fetch() and module scripts like
  // an https server would; no other origin may read from it.
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace tessaly::shell::gtk

#include "shell/bridge/page_calls.hpp"

#include <exception>
#include <memory>
#include <optional>
#include <utility>

#include "core/context/url.hpp"

namespace tessaly::shell {
namespace {

bool has_origin(std::string_view url, std::string_view origin) {
  const auto parsed = parse_http_url(url, UrlForm::page);
  return parsed && parsed->origin() == origin;
}

void route(const PageCallRouter& router, const CallSource& source, const CommandCall& call,
           const Reply& reply) {
  const std::string& name = call.name;
  if (router.services != nullptr && router.services->closing()) {
    reply(std::unexpected(close_refusal(name)));
    return;
  }
  // Only the shell's own bridge script, in the top-level frame and holding
  // this launch's secret, speaks for a page; the policy decides the rest.
  if (!source.from_bridge_script) {
    reply(std::unexpected(refusal_text(name)));
    return;
  }
  std::optional<std::string> url;
  std::string url_error;
  if (name == kOpenUrlOperation) {
    auto text = read_string_argument(call, name, "url");
    if (text) {
      url = std::move(*text);
    } else {
      url_error = std::move(text.error());
    }
  }
  const AccessRequest request{
      .window_label = source.window_label,
      .page_is_local = is_local_page(router, source),
      .operation = name,
      .url = url ? std::optional<std::string_view>(*url) : std::nullopt,
      .url_error = url_error,
  };
  if (auto access = check_access(*router.policy, request); !access) {
    reply(std::unexpected(std::move(access.error())));
    return;
  }

  if (!is_service_operation(name)) {
    if (!router.commands || !router.commands(call, reply)) {
      reply(std::unexpected(command_not_found(name)));
    }
    return;
  }

  const auto operation = router.services->find(name);
  if (operation == router.services->end()) {
    reply(std::unexpected(command_not_found(name)));
    return;
  }
  reply(operation->second(call));
}

}  // namespace

std::string close_refusal(std::string_view name) {
  return "Command " + std::string(name) + " not run: the window is closing";
}

bool is_local_page(const PageCallRouter& router, const CallSource& source) {
  return has_origin(source.page_url, router.ui_origin) && has_origin(source.script_origin, router.ui_origin);
}

bool is_trusted_source(const PageCallRouter& router, const CallSource& source) {
  if (!source.from_bridge_script) return false;
  // No operation named: the decision's window and page steps alone.
  const AccessRequest request{.window_label = source.window_label,
                              .page_is_local = is_local_page(router, source),
                              .operation = {},
                              .url = std::nullopt,
                              .url_error = {}};
  return check_access(*router.policy, request).has_value();
}

namespace {

// The one answer of a call. Its last copy answers an error for a call that
// nobody answered: a handler that took the call and dropped its reply.
class AnswerOnce {
 public:
  AnswerOnce(std::string name, Reply reply) : name_(std::move(name)), reply_(std::move(reply)) {}
  ~AnswerOnce() { fail("Command " + name_ + " was not answered"); }
  AnswerOnce(const AnswerOnce&) = delete;
  AnswerOnce& operator=(const AnswerOnce&) = delete;

  void answer(CommandAnswer result) {
    if (std::exchange(answered_, true)) return;
    reply_(std::move(result));
  }
  // The last resort: if even that answer cannot be sent, there is nobody
  // left to tell.
  void fail(std::string text) noexcept {
    if (answered_) return;
    try {
      answer(std::unexpected(std::move(text)));
    } catch (...) {
    }
  }

 private:
  std::string name_;
  Reply reply_;
  bool answered_ = false;
};

}  // namespace

void route_page_call(const PageCallRouter& router, const CallSource& source,
                     const CommandCall& call, const Reply& reply) noexcept {
  std::shared_ptr<AnswerOnce> state;
  try {
    state = std::make_shared<AnswerOnce>(call.name, reply);
  } catch (...) {
    return;  // out of memory before anything could be read
  }
  const Reply once = [state](CommandAnswer result) { state->answer(std::move(result)); };
  try {
    route(router, source, call, once);
  } catch (const std::exception& e) {
    state->fail(e.what());
  } catch (...) {
    state->fail("Command " + call.name + " failed");
  }
}

}  // namespace tessaly::shell

/*
 * Puts requests to the access check and compares its answers as text, so that one comparison
 * covers both the verdict and its wording. Many tests go through decide(), which asks the default
 * policy; those that need another rule change a copy of it. Taken together they fix the order of
 * the decision: the window and the page come first, then the grant for names that carry a service,
 * and for opening a URL also its argument and scope. Pattern matching, on which the URL scope
 * rests, is tested by itself.
 */
#include "core/access/access_policy.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using tessaly::AccessRequest;

// Built on first use and shared by the tests. It is handed out as const, so that no test can
// change the rules for another.
const tessaly::AccessPolicy& policy() {
  static const tessaly::AccessPolicy p = tessaly::default_access_policy();
  return p;
}

// Gives "allowed" or the text of the refusal. Leaving out url sends a request with no URL at all,
// which is a different case from an empty one.
std::string decide(std::string_view label, bool local, std::string_view operation,
                   std::optional<std::string_view> url = std::nullopt) {
  const auto decision = tessaly::check_access(
      policy(), AccessRequest{.window_label = label, .page_is_local = local, .operation = operation, .url = url, .url_error = {}});
  return decision ? "allowed" : decision.error();
}

TEST(Pattern, StarMatchesAnyText) {
  struct Case {
    const char* pattern;
    const char* text;
    bool matches;
  };
  for (const Case& c : {Case{"main", "main", true}, Case{"main", "main2", false},
                        Case{"main", "Main", false}, Case{"main", "", false},
                        Case{"https://*", "https://", true}, Case{"https://*", "https://a/b?c", true},
                        Case{"https://*", "http://a", false}, Case{"https://*", " https://a", false},
                        Case{"*", "", true}, Case{"a*b*c", "aXbYbZc", true}, Case{"a*b*c", "aXbYc_", false},
                        Case{"**", "x", true}, Case{"mailto:*", "MAILTO:x", false}}) {
    EXPECT_EQ(tessaly::matches_pattern(c.pattern, c.text), c.matches) << c.pattern << " ~ " << c.text;
  }
}

TEST(AccessCheck, GrantedOperationsOfEveryServiceAreAllowedToTheMainWindowsOwnPages) {
  for (const char* operation :
       {"app.name", "app.version", "app.identifier", "app.supports_multiple_windows", "event.emit_to",
        "image.from_bytes", "menu.set_as_help_menu_for_nsapp", "path.resolve_directory", "resources.close",
        "tray.set_icon_as_template", "webview.internal_toggle_devtools", "window.inner_size",
        "window.is_always_on_top", "window.internal_toggle_maximize", "window.start_dragging",
        "window.minimize", "window.maximize", "window.unmaximize", "window.toggle_maximize",
        "window.close", "window.set_focus", "opener.reveal_item_in_dir"}) {
    EXPECT_EQ(decide("main", true, operation), "allowed") << operation;
  }
  // Tested apart from the list because this operation also needs a URL within the scope.
  EXPECT_EQ(decide("main", true, "opener.open_url", "https://example.org/"), "allowed");
}

TEST(AccessCheck, OperationsOutsideTheGrantTableAreRefusedByName) {
  // Besides operations that are not granted, the list has near misses of a granted one: another
  // case, a trailing space, a missing service or a missing operation. ".minimize" and "window."
  // contain a dot, so they are still looked up as service operations and refused, unlike the bare
  // "window" below.
  for (const char* operation :
       {"window.set_size", "window.set_position", "window.hide", "window.show", "window.unminimize",
        "window.create", "window.set_decorations", "window.set_min_size", "window.set_title",
        "window.set_icon", "webview.create_webview", "opener.open_path", "window.Minimize",
        "window.minimize ", "fs.read_file", ".minimize", "window."}) {
    EXPECT_EQ(decide("main", true, operation), std::string("Command ") + operation + " not allowed by ACL");
  }
  // A name without a service is a command's: the decision lets it through
  // to the command handler, which does not know it.
  EXPECT_EQ(decide("main", true, "window"), "allowed");
}

TEST(AccessCheck, OtherWindowsAndRemotePagesAreGrantedNothing) {
  // The label is compared whole and with case: neither a longer label, nor "Main", nor an empty
  // one passes for "main".
  EXPECT_EQ(decide("main2", true, "window.minimize"), "Command window.minimize not allowed by ACL");
  EXPECT_EQ(decide("Main", true, "window.minimize"), "Command window.minimize not allowed by ACL");
  EXPECT_EQ(decide("", true, "window.minimize"), "Command window.minimize not allowed by ACL");
  // The right label is not enough: the same window showing a page that is not local is refused,
  // even for a URL that is in scope.
  EXPECT_EQ(decide("main", false, "window.minimize"), "Command window.minimize not allowed by ACL");
  EXPECT_EQ(decide("main", false, "opener.open_url", "https://example.org/"),
            "Command opener.open_url not allowed by ACL");
}

TEST(AccessCheck, OpenUrlIsLimitedToItsScope) {
  struct Case {
    const char* url;
    bool allowed;
  };
  // The leading space is not trimmed before the comparison, so that URL is refused.
  // "HTTPS//example.org" lacks the colon, and ignoring case does not make it match.
  for (const Case& c : {Case{"https://example.org/a?b#c", true}, Case{"http://localhost:1430/", true},
                        Case{"mailto:someone@example.org", true}, Case{"tel:+4712345678", true},
                        Case{"file:///etc/passwd", false}, Case{"javascript:alert(1)", false},
                        Case{"data:text/html,<b>x</b>", false}, Case{"ftp://example.org/", false},
                        Case{"smb://server/share", false}, Case{"", false},
                        Case{" https://example.org", false},
                        // Schemes are case-insensitive, both ways.
                        Case{"HTTPS://EXAMPLE.ORG", true}, Case{"Http://example.org/", true},
                        Case{"MAILTO:someone@example.org", true}, Case{"Tel:+47", true},
                        Case{"FILE:///etc/passwd", false}, Case{"JavaScript:alert(1)", false},
                        Case{"HTTPS//example.org", false}}) {
    EXPECT_EQ(decide("main", true, "opener.open_url", c.url),
              c.allowed ? "allowed" : "Command opener.open_url not allowed by ACL")
        << c.url;
  }
  // A missing URL gets the same refusal as one outside the scope, not an allowance for want of
  // something to check.
  EXPECT_EQ(decide("main", true, "opener.open_url"), "Command opener.open_url not allowed by ACL");
}

TEST(AccessCheck, OnlyTheSchemeOfAUrlIsComparedWithoutCase) {
  // A copy, so the shared policy stays as it is. Its scope is narrowed to one path, because the
  // case of what follows the scheme matters only when the pattern spells it out.
  tessaly::AccessPolicy narrow = policy();
  narrow.url_scope = {"https://example.org/docs/*"};
  const auto decide_narrow = [&](std::string_view url) {
    const auto decision = tessaly::check_access(
        narrow, AccessRequest{.window_label = "main", .page_is_local = true,
                              .operation = "opener.open_url", .url = url, .url_error = {}});
    return decision ? "allowed" : decision.error();
  };
  EXPECT_EQ(decide_narrow("HTTPS://example.org/docs/a"), "allowed");
  EXPECT_EQ(decide_narrow("hTtPs://example.org/docs/"), "allowed");
  // The scheme matches once its case is ignored, but "DOCS" is then compared with "docs" as it
  // stands and fails.
  EXPECT_EQ(decide_narrow("HTTPS://example.org/DOCS/a"), "Command opener.open_url not allowed by ACL");
  EXPECT_EQ(decide_narrow("https://example.org/docs/a"), "allowed");
}

TEST(AccessCheck, AUrlWithANulIsRefusedWhateverItsScope) {
  using namespace std::string_literals;
  // The s suffix keeps the full length of each literal; made from a plain char pointer, a string
  // would stop at the first NUL. "mailto:a@b\0"s has 11 characters, not 10. The lone NUL would be
  // outside the scope as well, yet it gets the NUL message, so that check comes before the scope.
  for (const std::string& url : {"https://example.com/\0file:///etc/passwd"s, "mailto:a@b\0"s, "\0"s}) {
    EXPECT_EQ(decide("main", true, "opener.open_url", url),
              "Command opener.open_url refused: the URL contains a NUL character")
        << url.size();
  }
}

TEST(AccessCheck, TheProgramsCommandsAreNotServiceOperations) {
  // None of these names has a service before a dot, which is what sets a command apart from
  // "window.minimize" below.
  for (const char* name : {"execute_scan", "execute_clean", "select_folder", "get_engine_telemetry"}) {
    EXPECT_FALSE(tessaly::is_service_operation(name)) << name;
  }
  EXPECT_TRUE(tessaly::is_service_operation("window.minimize"));
}

// The commands are outside the grant table, not outside the decision: the
// window and page steps hold for them as for every operation.
TEST(AccessCheck, CommandsNeedTheMainWindowsOwnPageButNoGrant) {
  // "no_such_command" is allowed too: the decision holds no list of commands, so turning away an
  // unknown one is left to the command handler.
  for (const char* name : {"execute_scan", "execute_clean", "select_folder", "get_engine_telemetry",
                           "cancel_engine_run", "no_such_command"}) {
    EXPECT_EQ(decide("main", true, name), "allowed") << name;
    EXPECT_EQ(decide("main2", true, name), std::string("Command ") + name + " not allowed by ACL");
    EXPECT_EQ(decide("main", false, name), std::string("Command ") + name + " not allowed by ACL");
  }
}

TEST(AccessCheck, TheLocalContentFlagDecidesWhetherOtherPagesAreRefused) {
  tessaly::AccessPolicy open = policy();
  // With the flag off, a page that is not local passes the page step. The requests below all come
  // from such a page, so what is still refused is refused by another step.
  open.local_content_only = false;
  const auto decide_open = [&](std::string_view label, std::string_view operation) {
    const auto decision = tessaly::check_access(
        open, AccessRequest{.window_label = label, .page_is_local = false, .operation = operation,
                            .url = std::nullopt, .url_error = {}});
    return decision ? "allowed" : decision.error();
  };
  EXPECT_EQ(decide_open("main", "window.minimize"), "allowed");
  EXPECT_EQ(decide_open("main", "execute_scan"), "allowed");
  // The other steps still hold.
  EXPECT_EQ(decide_open("main2", "window.minimize"), "Command window.minimize not allowed by ACL");
  // The label is right and the page step is off, so this refusal comes from the grant table.
  EXPECT_EQ(decide_open("main", "window.set_size"), "Command window.set_size not allowed by ACL");
}

TEST(AccessCheck, AnUnreadableUrlAnswersItsArgumentErrorOnlyOnceTheCallerMayCall) {
  // The request has no URL but carries the error from reading it. A caller that fails the window
  // or page step gets the plain refusal, so the argument error must not be reported before those
  // steps have passed.
  const auto decide_with = [&](std::string_view label, bool local) {
    const auto decision = tessaly::check_access(
        policy(), AccessRequest{.window_label = label, .page_is_local = local,
                                .operation = "opener.open_url", .url = std::nullopt,
                                .url_error = "invalid args `url`"});
    return decision ? "allowed" : decision.error();
  };
  EXPECT_EQ(decide_with("main", true), "invalid args `url`");
  EXPECT_EQ(decide_with("main", false), "Command opener.open_url not allowed by ACL");
  EXPECT_EQ(decide_with("other", true), "Command opener.open_url not allowed by ACL");
}

}  // namespace

// The operations a page of the main window may call, written out here as
// the product's definition lists them, not taken from the code: the policy
// must grant exactly these, and the window every backend builds must serve
// each of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "core/access/access_policy.hpp"
#include "core/command_bridge.hpp"
#include "core/command_queue.hpp"
#include "core/context/application_context.hpp"
#include "core/engine/engine_runner.hpp"
#include "shell/backend/window_base.hpp"
#include "shell/services/menus/menu_service.hpp"
#include "shell/services/service_arguments.hpp"
#include "shell/services/tray/tray_service.hpp"
#include "unit/core/access/page_api_manifest.hpp"

namespace {

using tessaly::shell::Bounds;
using tessaly::shell::MonitorInfo;
using tessaly::shell::Position;

// The set is built on the first call and then shared by reference, so every test reads the same
// list. A name written twice here would merge without notice; duplicates are looked for in the
// policy's grants instead.
const std::set<std::string>& granted_names() {
  static const std::set<std::string> names = {
      // application
      "app.name", "app.version", "app.identifier", "app.shell_version", "app.bundle_type",
      "app.register_listener", "app.remove_listener", "app.supports_multiple_windows",
      // events
      "event.emit", "event.emit_to", "event.listen", "event.unlisten",
      // images
      "image.new", "image.from_bytes", "image.from_path", "image.rgba", "image.size",
      // menus
      "menu.new", "menu.create_default", "menu.get", "menu.append", "menu.prepend", "menu.insert",
      "menu.remove", "menu.remove_at", "menu.items", "menu.popup", "menu.text", "menu.set_text",
      "menu.is_enabled", "menu.set_enabled", "menu.is_checked", "menu.set_checked",
      "menu.set_accelerator", "menu.set_icon", "menu.set_as_app_menu", "menu.set_as_window_menu",
      "menu.set_as_windows_menu_for_nsapp", "menu.set_as_help_menu_for_nsapp",
      // paths
      "path.resolve_directory", "path.resolve", "path.normalize", "path.join", "path.dirname",
      "path.basename", "path.extname", "path.is_absolute",
      // resources
      "resources.close",
      // tray
      "tray.new", "tray.get_by_id", "tray.remove_by_id", "tray.set_icon", "tray.set_icon_as_template",
      "tray.set_menu", "tray.set_tooltip", "tray.set_title", "tray.set_visible",
      "tray.set_show_menu_on_left_click", "tray.set_temp_dir_path",
      // web views
      "webview.get_all_webviews", "webview.webview_position", "webview.webview_size",
      "webview.internal_toggle_devtools",
      // window queries
      "window.get_all_windows", "window.scale_factor", "window.inner_position", "window.outer_position",
      "window.inner_size", "window.outer_size", "window.title", "window.theme", "window.is_fullscreen",
      "window.is_minimized", "window.is_maximized", "window.is_focused", "window.is_decorated",
      "window.is_resizable", "window.is_maximizable", "window.is_minimizable", "window.is_closable",
      "window.is_visible", "window.is_enabled", "window.is_always_on_top", "window.current_monitor",
      "window.primary_monitor", "window.available_monitors", "window.monitor_from_point",
      "window.cursor_position", "window.activity_name", "window.scene_identifier",
      "window.internal_toggle_maximize",
      // window control
      "window.close", "window.minimize", "window.maximize", "window.unmaximize", "window.toggle_maximize",
      "window.start_dragging", "window.set_focus",
      // link opener
      "opener.open_url", "opener.reveal_item_in_dir",
  };
  return names;
}

// The two sets are compared by a loop in each direction rather than by equality, so that a failure
// names the operation that is missing or that goes beyond the list.
TEST(GrantedOperations, ThePolicyGrantsExactlyTheListedOperations) {
  // Kept as a vector because a set would drop a repeated grant before it could be noticed.
  std::vector<std::string> granted;
  for (const tessaly::ServiceGrant& grant : tessaly::default_access_policy().grants) {
    for (const std::string_view operation : grant.operations) {
      // Joins service and operation with a dot, so service "app" with operation "name" gives
      // "app.name", the form used in the list above. Both parts are made strings first because
      // they are string views.
      granted.push_back(std::string(grant.service) + "." + std::string(operation));
    }
  }
  // Sorting brings equal names next to each other, so adjacent_find reaches the end only when no
  // name occurs twice.
  std::vector<std::string> sorted = granted;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << "an operation is granted twice";

  const std::set<std::string> granted_set(granted.begin(), granted.end());
  for (const std::string& name : granted_names()) {
    EXPECT_TRUE(granted_set.contains(name)) << "not granted: " << name;
  }
  for (const std::string& name : granted_set) {
    EXPECT_TRUE(granted_names().contains(name)) << "granted beyond the list: " << name;
  }
}

// A window of no backend: what the shared wiring needs of one.
struct BareWindow final : tessaly::shell::WindowBase {
  // An empty pair of braces is a successful result here, not an error: a std::expected<void,
  // std::string> built this way holds its value.
  std::expected<void, std::string> start_dragging() override { return {}; }
  void minimize() override {}
  void maximize() override {}
  void unmaximize() override {}
  void close() override {}
  void set_focus() override {}
  bool is_maximized() const override { return false; }
  std::string title() const override { return {}; }
  tessaly::shell::WindowState state() const override { return {}; }
  double scale_factor() const override { return 1; }
  Bounds inner_bounds() const override { return {}; }
  Bounds outer_bounds() const override { return {}; }
  tessaly::Theme theme() const override { return tessaly::Theme::light; }
  // No monitors at all, in keeping with the two queries below, which answer that there is neither
  // a current nor a primary one.
  std::vector<MonitorInfo> monitors() const override { return {}; }
  std::optional<MonitorInfo> current_monitor() const override { return std::nullopt; }
  std::optional<MonitorInfo> primary_monitor() const override { return std::nullopt; }
  Position cursor_position() const override { return {}; }
  Bounds web_view_area() const override { return {}; }
  void toggle_devtools() override {}
};

// Both calls report success and open nothing, so operations that reach the opener leave the
// desktop of the machine running the tests alone.
struct BareOpener final : tessaly::shell::LinkOpener {
  std::expected<void, std::string> open_url(const std::string&) override { return {}; }
  std::expected<void, std::string> reveal_item_in_dir(const std::string&) override { return {}; }
};

// Accepts every menu call and shows nothing, so that menu operations can run without a window
// system.
struct BareMenus final : tessaly::shell::MenuPresenter {
  std::expected<void, std::string> popup(std::shared_ptr<tessaly::shell::MenuEntry>,
                                         std::optional<tessaly::shell::MenuPoint>) override {
    return {};
  }
  void set_window_menu(std::shared_ptr<tessaly::shell::MenuEntry>) override {}
  void menus_changed() override {}
  void perform(tessaly::shell::PredefinedAction) override {}
};

// What became of the tray icons a window showed, told by a presenter that
// may itself be gone by then.
struct TrayLog {
  // Cleared by the destructor of BareTrays; from then on a removal is filed under
  // removed_too_late.
  bool presenter_there = true;
  std::vector<std::string> removed;          // while the presenter was there
  std::vector<std::string> removed_too_late;  // through a presenter gone
};

// The log is held by shared pointer so that a test can keep a copy and read it after the presenter
// has been destroyed.
struct BareTrays final : tessaly::shell::TrayPresenter {
  std::shared_ptr<TrayLog> log = std::make_shared<TrayLog>();
  // The body of a destructor runs before the members are destroyed, so log can still be used here.
  ~BareTrays() override { log->presenter_there = false; }
  std::expected<void, std::string> add(tessaly::shell::TrayIcon&) override { return {}; }
  std::expected<void, std::string> update(tessaly::shell::TrayIcon&) override { return {}; }
  // The conditional picks one of the two lists itself, not a copy, so push_back writes into the
  // shared log. Only the id is kept, since the icon may not outlive the call.
  void remove(tessaly::shell::TrayIcon& icon) override {
    (log->presenter_there ? log->removed : log->removed_too_late).push_back(icon.id);
  }
};

// A window of no backend wired as both backends wire theirs.
struct WiredWindow {
  // The order of these members matters. They are destroyed from the last to the first, so the
  // window goes before the opener, the events and the context, whose addresses it was given.
  tessaly::ApplicationContext context = tessaly::build_application_context(tessaly::no_window_icon);
  tessaly::shell::EventHub events;
  BareOpener opener;
  BareWindow window;
  std::vector<std::string> sent;
  std::shared_ptr<BareTrays> trays = std::make_shared<BareTrays>();

  WiredWindow() {
    // This points into context.windows, so that vector must not grow or shrink while the window
    // lives. It also needs at least one entry, as front() on an empty vector is undefined.
    window.config = &context.windows.front();
    // The wiring gets the addresses of this object's members, and its send_to_page captures this.
    // Messages for the page land in sent, where a test can count and read them. The tray presenter
    // is shared with the member trays, while the menu presenter is handed over without keeping a
    // reference.
    tessaly::shell::wire_window_services(
        window, tessaly::shell::WindowWiring{
                    .context = &context,
                    .events = &events,
                    .opener = &opener,
                    .send_to_page = [this](std::string message) { sent.push_back(std::move(message)); },
                    .menus = std::make_shared<BareMenus>(),
                    .trays = trays,
                });
  }
  // A copy would carry wiring that still points at the members of the first object. Declaring the
  // copy operations also keeps the compiler from supplying moves, which would break those pointers
  // in the same way.
  WiredWindow(const WiredWindow&) = delete;
  WiredWindow& operator=(const WiredWindow&) = delete;
};

// Both backends build a window's table with wire_window_services and add
// nothing of their own, so what it serves is what every backend serves.
TEST(GrantedOperations, EveryBackendsWindowServesEachOfThem) {
  WiredWindow wired;
  for (const std::string& name : granted_names()) {
    // Only the presence of a handler in the table is checked; nothing is called here.
    EXPECT_TRUE(wired.window.services.contains(name)) << "not served: " << name;
  }
  // The window got its channel: an event to it reaches its page.
  wired.events.listen("main", "ping", 1);
  // The listener was registered for the label "main" just before, so this event has somewhere to
  // go. It must come out as one message through send_to_page.
  wired.window.emit_event("ping", tessaly::Json(7));
  // Stops the test when nothing was sent, because front() below needs an element.
  ASSERT_EQ(wired.sent.size(), 1u);
  EXPECT_NE(wired.sent.front().find("ping"), std::string::npos) << wired.sent.front();
}

// A window that goes with tray icons still shown takes them away while its
// presenter is there, whatever still holds the presenter or the controller.
TEST(GrantedOperations, AWindowGoingTakesItsTrayIconsAwayThroughALivePresenter) {
  // Declared outside the block so that the log outlives the window and the presenter that write to
  // it.
  std::shared_ptr<TrayLog> log;
  {
    WiredWindow wired;
    // Has to be taken before trays is reset further down, since the presenter can no longer be
    // reached from here after that.
    log = wired.trays->log;
    // Calls the handler straight from the table with the arguments {"options": {"id": "kept"}}.
    // The chosen id is what identifies the icon in the log later.
    const auto made = wired.window.services.at("tray.new")(
        tessaly::CommandCall{"tray.new", tessaly::Json{{"options", tessaly::Json{{"id", "kept"}}}}});
    ASSERT_TRUE(made) << made.error();
    wired.trays.reset();  // the window's wiring holds the only presenter now
  }
  // Leaving the block destroyed the window. The icon must then have been removed exactly once,
  // while presenter_there was still true.
  EXPECT_EQ(log->removed, std::vector<std::string>{"kept"});
  EXPECT_TRUE(log->removed_too_late.empty());
  // Shows that the presenter was really destroyed: had something kept a reference to it, the flag
  // would still be true.
  EXPECT_FALSE(log->presenter_there);
}

// The page API package's description of the host (packages/page-api/api.json),
// from which its types are generated: it must name what the host grants,
// serves and sends, no more and no less.
const tessaly::Json& manifest() {
  // Parsed once, on first use. Text that is not valid JSON throws here, which fails the test that
  // asked for it.
  static const tessaly::Json parsed = tessaly::Json::parse(tessaly::test_texts::page_api_manifest());
  return parsed;
}

// Gives the keys as a sorted set, so comparisons ignore the order in which the package lists its
// entries.
std::set<std::string> keys_of(const tessaly::Json& object) {
  std::set<std::string> keys;
  for (const auto& [key, value] : object.items()) keys.insert(key);
  return keys;
}

// The argument keys the package marks as required (no trailing '?').
std::set<std::string> required_keys(const tessaly::Json& entry) {
  std::set<std::string> keys;
  // The check has to come first, since reading an absent key of a const JSON object with [] is
  // undefined. An entry without "args" has no required keys.
  if (!entry.contains("args")) return keys;
  for (const auto& [key, type] : entry["args"].items()) {
    // A key written "id?" is optional and left out, while "id" is required and kept as it stands.
    if (!key.ends_with('?')) keys.insert(key);
  }
  return keys;
}

// Builds the whole text expected from the host. For execute_scan and workspacePath the reason is
// "command execute_scan missing required key workspacePath", which argument_error then wraps with
// the same name and key.
std::string missing_key_error(const std::string& name, const std::string& key) {
  return tessaly::shell::argument_error(name, key, "command " + name + " missing required key " + key);
}

TEST(PageApiManifest, TypesExactlyTheGrantedOperationsAndTheWindowServesEachTyped) {
  const std::set<std::string> typed = keys_of(manifest()["operations"]);
  // A set is enough here because repeated grants are already caught by the first test of the
  // policy.
  std::set<std::string> granted;
  for (const tessaly::ServiceGrant& grant : tessaly::default_access_policy().grants) {
    for (const std::string_view operation : grant.operations) {
      granted.insert(std::string(grant.service) + "." + std::string(operation));
    }
  }
  // This direction finds grants the package has no type for; the loop below finds types without a
  // grant or without a handler.
  for (const std::string& name : granted) EXPECT_TRUE(typed.contains(name)) << "granted without a type: " << name;
  WiredWindow wired;
  for (const std::string& name : typed) {
    EXPECT_TRUE(granted.contains(name)) << "typed, but refused by the access policy: " << name;
    EXPECT_TRUE(wired.window.services.contains(name)) << "typed, but not served: " << name;
  }
}

TEST(PageApiManifest, TypesExactlyTheCommandsAndCancel) {
  std::set<std::string> commands;
  for (const std::string_view name : tessaly::command_names()) commands.insert(std::string(name));
  // Cancel is added by hand to the names from the command table. The equality below then fails
  // both for a command the package lacks and for one it invents.
  commands.insert(std::string(tessaly::kCancelCommand));
  EXPECT_EQ(keys_of(manifest()["commands"]), commands);
}

// An operation called with no arguments answers the missing-key error of one
// of the keys the package marks as required, and only then: the package's
// keys are spelled as the host reads them, and none it leaves optional is
// required by the host.
TEST(PageApiManifest, RequiredArgumentsAreTheOnesTheHostAsksFor) {
  // One window answers all the calls of the first loop, so whatever an operation changes is still
  // there for the next one.
  WiredWindow wired;
  for (const auto& [name, entry] : manifest()["operations"].items()) {
    const auto found = wired.window.services.find(name);
    if (found == wired.window.services.end()) continue;  // reported above
    const std::set<std::string> required = required_keys(entry);
    // An empty object rather than null or bytes: the payload has the right shape and lacks every
    // key, so a handler that needs one has to say so.
    const tessaly::CommandResult result = found->second(tessaly::CommandCall{name, tessaly::Json::object()});
    const std::string error = result ? std::string() : result.error();
    const bool missing_key = error.find(" missing required key ") != std::string::npos;
    // With no required keys the operation may still fail for some other reason. Only a missing-key
    // error counts against it.
    if (required.empty()) {
      EXPECT_FALSE(missing_key) << name << " asks for a key the package leaves optional: " << error;
      continue;
    }
    bool named = false;
    // Any one of the required keys will do, as a single call reports a single error and the order
    // in which a handler reads its keys is not fixed here. The whole text is compared, so the
    // spelling of the key has to match.
    for (const std::string& key : required) named = named || error == missing_key_error(name, key);
    EXPECT_TRUE(named) << name << " called with {} answered: " << (result ? "a value" : error);
  }
  for (const auto& [name, entry] : manifest()["commands"].items()) {
    const std::set<std::string> required = required_keys(entry);
    // Commands are held to more than operations: the answer must name this very key. Since each
    // round sends the same empty call, a command with two required keys could not match both, and
    // this loop would have to change.
    for (const std::string& key : required) {
      // Answered before the command starts anything.
      std::string answered;
      // The callback writes to a local variable, so the answer must arrive before this round ends.
      // If none came, answered would stay empty and the comparison below would fail. The returned
      // true only says that the name is a known command.
      EXPECT_TRUE(tessaly::dispatch_command(
          tessaly::CommandCall{name, tessaly::Json::object()},
          [&answered](tessaly::CommandAnswer answer) { answered = answer ? "a value" : answer.error().message(); }));
      EXPECT_EQ(answered, missing_key_error(name, key));
    }
  }
}

TEST(PageApiManifest, NamesTheHostsEvents) {
  // Taken from the host's constants rather than spelled out, so renaming an event in the host
  // without changing the package fails the comparison.
  const std::set<std::string> host_events = {
      std::string(tessaly::shell::window_event::kResized),      std::string(tessaly::shell::window_event::kMoved),
      std::string(tessaly::shell::window_event::kFocused),      std::string(tessaly::shell::window_event::kBlurred),
      std::string(tessaly::shell::window_event::kScaleChanged), std::string(tessaly::shell::window_event::kThemeChanged),
      std::string(tessaly::shell::window_event::kDragEnter),    std::string(tessaly::shell::window_event::kDragOver),
      std::string(tessaly::shell::window_event::kDragDrop),     std::string(tessaly::shell::window_event::kDragLeave),
      std::string(tessaly::shell::kMenuEventName), std::string(tessaly::shell::kTrayEventName),
      std::string(tessaly::kEngineRunEvent),
  };
  EXPECT_EQ(keys_of(manifest()["events"]), host_events);
}

// The package's error texts, as templates, against the host's own texts.
TEST(PageApiManifest, ErrorTextsAreTheHosts) {
  const tessaly::Json& errors = manifest()["errors"];
  // Replaces each {key} in the text by its value, one pair after another in the order given. Text
  // put in by an earlier pair is searched again for later keys.
  const auto fill = [](std::string text, const std::vector<std::pair<std::string, std::string>>& values) {
    for (const auto& [key, value] : values) {
      const std::string placeholder = "{" + key + "}";
      // The search goes on behind the inserted value, so a value that contains its own placeholder
      // cannot make the loop run forever.
      for (std::size_t at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + value.size())) {
        text.replace(at, placeholder.size(), value);
      }
    }
    return text;
  };
  // Looks a template up by name and fills it. A name the package does not have makes at() throw,
  // which fails the test; without values the template is returned unchanged.
  const auto text = [&](const char* name, const std::vector<std::pair<std::string, std::string>>& values = {}) {
    return fill(errors.at(name).get<std::string>(), values);
  };
  // A payload of bytes instead of JSON, which has no keys to look up.
  const tessaly::CommandCall bytes{"execute_scan", std::vector<std::uint8_t>{1}};
  const auto scan_bytes = tessaly::read_string_argument(bytes, "execute_scan", "workspacePath");
  ASSERT_FALSE(scan_bytes);
  // The text is built in two steps: the reason is filled from its own template, then placed into
  // "argument". As the reason is the last pair, the name and key are not searched for inside it.
  EXPECT_EQ(scan_bytes.error(),
            text("argument", {{"name", "execute_scan"}, {"key", "workspacePath"},
                              {"reason", text("bytesPayload", {{"name", "execute_scan"}, {"key", "workspacePath"}})}}));
  const auto scan_missing =
      tessaly::read_string_argument(tessaly::CommandCall{"execute_scan", tessaly::Json::object()}, "execute_scan", "workspacePath");
  ASSERT_FALSE(scan_missing);
  EXPECT_EQ(scan_missing.error(),
            text("argument", {{"name", "execute_scan"}, {"key", "workspacePath"},
                              {"reason", text("missingKey", {{"name", "execute_scan"}, {"key", "workspacePath"}})}}));
  EXPECT_EQ(tessaly::command_not_found("x.y"), text("notFound", {{"name", "x.y"}}));
  EXPECT_EQ(tessaly::refusal_text("x.y"), text("notAllowed", {{"name", "x.y"}}));
  EXPECT_EQ(tessaly::shell::close_refusal("x.y"), text("windowClosing", {{"name", "x.y"}}));
  EXPECT_EQ(tessaly::engine::kScanCancelled, text("scanCancelled"));
  EXPECT_EQ(tessaly::engine::kCleanCancelled, text("cleanCancelled"));
  EXPECT_EQ(tessaly::shell::check_event_name("").error(), text("eventNameEmpty"));
  // The quotation marks belong to the value filled in, so the template must not put its own around
  // {event}.
  EXPECT_EQ(tessaly::shell::check_event_name("a b").error(), text("eventNameCharacters", {{"event", "\"a b\""}}));
  EXPECT_EQ(tessaly::shell::check_page_event_name("tessaly://x").error(),
            text("eventNameReserved", {{"event", "\"tessaly://x\""}}));
  // Extend this list together with a new check above. The comparison makes a text added to the
  // package fail until somebody does.
  std::set<std::string> checked = {"argument", "bytesPayload", "missingKey", "notFound", "notAllowed",
                                   "windowClosing", "scanCancelled", "cleanCancelled", "eventNameEmpty",
                                   "eventNameCharacters", "eventNameReserved"};
  EXPECT_EQ(keys_of(errors), checked) << "an error text of the package that this test does not check";
}

}  // namespace

// The menu model (nesting, removal, lookup, accelerators) and the menu
// operations over a presenter and an event emitter that record what they are
// asked to do.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/services/images/image_service.hpp"
#include "shell/services/menus/menu_service.hpp"

namespace {

using tessaly::CommandCall;
using tessaly::CommandResult;
using tessaly::Json;
using namespace tessaly::shell;

struct RecordingPresenter final : MenuPresenter {
  std::vector<std::string> log;
  std::shared_ptr<MenuEntry> bar;
  std::shared_ptr<MenuEntry> shown;
  std::expected<void, std::string> popup(std::shared_ptr<MenuEntry> menu,
                                         std::optional<MenuPoint> at) override {
    shown = menu;
    log.push_back(at ? "popup at " + std::to_string(int(at->x)) + "," + std::to_string(int(at->y))
                     : "popup at pointer");
    return {};
  }
  void set_window_menu(std::shared_ptr<MenuEntry> menu) override {
    bar = menu;
    log.push_back("bar");
  }
  void menus_changed() override { log.push_back("changed"); }
  void perform(PredefinedAction action) override {
    log.push_back("perform " + std::string(predefined_text(action)));
  }
};

struct Menus : ::testing::Test {
  std::shared_ptr<ResourceTable> table = std::make_shared<ResourceTable>();
  RecordingPresenter presenter;
  std::vector<std::pair<std::string, Json>> events;
  std::shared_ptr<MenuController> controller = std::make_shared<MenuController>(
      table, presenter,
      [this](std::string_view name, const Json& payload) { events.emplace_back(name, payload); });
  ServiceTable services;

  void SetUp() override {
    add_resource_services(services, table);
    add_menu_services(services, controller);
  }
  CommandResult call(const std::string& name, Json args) {
    return services.at(name)(CommandCall{name, std::move(args)});
  }
  // The handle of a new entry; fails the test when it cannot be made.
  Json make(const std::string& kind, Json options = Json::object()) {
    auto made = call("menu.new", Json{{"kind", kind}, {"options", std::move(options)}});
    EXPECT_TRUE(made) << (made ? "" : made.error());
    return made ? (*made)["rid"] : Json(nullptr);
  }
  std::vector<std::string> ids(const Json& menu) {
    std::vector<std::string> out;
    const auto items = call("menu.items", Json{{"rid", menu}});
    EXPECT_TRUE(items);
    if (items) {
      for (const Json& item : *items) out.push_back(item["id"]);
    }
    return out;
  }
};

TEST_F(Menus, BuildsEditsAndFindsItems) {
  const Json menu = make("Menu", Json{{"id", "main"}});
  const Json a = make("MenuItem", Json{{"id", "a"}, {"text", "A"}});
  const Json b = make("Check", Json{{"id", "b"}, {"checked", true}});
  const Json sub = make("Submenu", Json{{"id", "sub"}, {"text", "More"}});
  const Json deep = make("MenuItem", Json{{"id", "deep"}});

  ASSERT_TRUE(call("menu.append", Json{{"rid", menu}, {"items", Json::array({a, b})}}));
  ASSERT_TRUE(call("menu.prepend", Json{{"rid", menu}, {"items", sub}}));
  ASSERT_TRUE(call("menu.append", Json{{"rid", sub}, {"items", deep}}));
  ASSERT_TRUE(call("menu.insert", Json{{"rid", menu}, {"items", deep}, {"position", 1}}));
  EXPECT_EQ(ids(menu), (std::vector<std::string>{"sub", "deep", "a", "b"}));

  // Found at any depth; the answer carries the handle the page already has.
  const auto found = call("menu.get", Json{{"rid", menu}, {"id", "deep"}});
  ASSERT_TRUE(found);
  EXPECT_EQ(*found, (Json{{"rid", deep}, {"id", "deep"}, {"kind", "MenuItem"}}));
  EXPECT_EQ(call("menu.get", Json{{"rid", menu}, {"id", "none"}}), CommandResult(Json(nullptr)));

  ASSERT_TRUE(call("menu.remove", Json{{"rid", menu}, {"item", deep}}));
  EXPECT_EQ(ids(menu), (std::vector<std::string>{"sub", "a", "b"}));
  EXPECT_EQ(call("menu.remove", Json{{"rid", menu}, {"item", deep}}),
            CommandResult(std::unexpected(std::string("item deep is not in menu main"))));
  const auto removed = call("menu.remove_at", Json{{"rid", menu}, {"position", 1}});
  ASSERT_TRUE(removed);
  EXPECT_EQ((*removed)["id"], "a");
  EXPECT_EQ(call("menu.remove_at", Json{{"rid", menu}, {"position", 9}}), CommandResult(Json(nullptr)));

  // Item state.
  ASSERT_TRUE(call("menu.set_text", Json{{"rid", a}, {"text", "Again"}}));
  EXPECT_EQ(call("menu.text", Json{{"rid", a}}), CommandResult(Json("Again")));
  ASSERT_TRUE(call("menu.set_enabled", Json{{"rid", a}, {"enabled", false}}));
  EXPECT_EQ(call("menu.is_enabled", Json{{"rid", a}}), CommandResult(Json(false)));
  EXPECT_EQ(call("menu.is_checked", Json{{"rid", b}}), CommandResult(Json(true)));
  ASSERT_TRUE(call("menu.set_accelerator", Json{{"rid", b}, {"accelerator", "CmdOrCtrl+Shift+k"}}));
  EXPECT_EQ(accelerator_label(*table->get<MenuEntry>(b.get<ResourceId>())->accelerator), "Ctrl+Shift+K");
  EXPECT_EQ(presenter.log.back(), "changed");

  // The handles go with the page; the entries held by others stay.
  presenter.log.clear();
  ASSERT_TRUE(call("menu.set_as_window_menu", Json{{"rid", menu}}));
  table->clear();
  EXPECT_EQ(presenter.bar->entries().size(), 2u);
  EXPECT_FALSE(call("menu.items", Json{{"rid", menu}}));
}

TEST_F(Menus, RefusesWhatCannotBe) {
  const Json menu = make("Menu");
  const Json sub = make("Submenu");
  const Json inner = make("Submenu");
  const Json item = make("MenuItem");
  ASSERT_TRUE(call("menu.append", Json{{"rid", sub}, {"items", inner}}));
  ASSERT_TRUE(call("menu.append", Json{{"rid", menu}, {"items", sub}}));
  const Json image = *call("image.new", Json{{"rgba", std::vector<int>(4, 9)}, {"width", 1}, {"height", 1}});

  struct Case {
    const char* name;
    Json args;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"menu.append", Json{{"rid", inner}, {"items", sub}}, "invalid args `items` for command `menu.append`: submenu "},
      {"menu.append", Json{{"rid", sub}, {"items", sub}}, "invalid args `items` for command `menu.append`: submenu "},
      {"menu.append", Json{{"rid", sub}, {"items", menu}},
       "invalid args `items` for command `menu.append`: a Menu cannot be put in another; use a Submenu"},
      {"menu.append", Json{{"rid", item}, {"items", sub}},
       "invalid args `rid` for command `menu.append`: a MenuItem holds no items"},
      {"menu.insert", Json{{"rid", menu}, {"items", item}, {"position", 5}},
       "invalid args `position` for command `menu.insert`: invalid value: integer `5`, expected at most 1"},
      {"menu.append", Json{{"rid", menu}, {"items", image}}, "resource " + image.dump() + " is not a menu or menu item of this page"},
      {"menu.new", Json{{"kind", "Radio"}},
       "invalid args `kind` for command `menu.new`: unknown kind `Radio`, expected Menu, Submenu, MenuItem, Check, Icon or Predefined"},
      {"menu.new", Json{{"kind", "MenuItem"}, {"options", {{"checked", true}}}},
       "invalid args `checked` for command `menu.new`: only Check items take this option"},
      {"menu.new", Json{{"kind", "Predefined"}, {"options", {{"item", "Explode"}}}},
       "invalid args `item` for command `menu.new`: unknown predefined item `Explode`, expected Separator, "
       "Undo, Redo, Cut, Copy, Paste, SelectAll, Minimize, Maximize or CloseWindow"},
      {"menu.set_checked", Json{{"rid", item}, {"checked", true}},
       "invalid args `rid` for command `menu.set_checked`: only a Check item has a checked state"},
      {"menu.set_as_window_menu", Json{{"rid", sub}},
       "invalid args `rid` for command `menu.set_as_window_menu`: only a Menu can be a menu bar"},
      {"menu.popup", Json{{"rid", menu}, {"at", {{"x", "1"}}}},
       "invalid args `at` for command `menu.popup`: expected { x, y } with two numbers"},
  };
  for (const Case& c : cases) {
    const auto answer = call(c.name, c.args);
    ASSERT_FALSE(answer) << c.name << " " << c.args.dump();
    EXPECT_EQ(answer.error().rfind(c.error, 0), 0u) << answer.error();
  }
  // Nothing of the refused calls was put in.
  EXPECT_EQ(call("menu.items", Json{{"rid", sub}})->size(), 1u);

  // Too deep a chain of submenus is refused before anything walks it.
  Json chain = make("Submenu");
  bool refused = false;
  for (int i = 0; i < 80 && !refused; ++i) {
    const Json outer = make("Submenu");
    refused = !call("menu.append", Json{{"rid", outer}, {"items", chain}});
    chain = outer;
  }
  EXPECT_TRUE(refused);
}

TEST_F(Menus, ActivationTogglesPerformsAndEmits) {
  const Json menu = make("Menu");
  const Json check = make("Check", Json{{"id", "wrap"}});
  const Json copy = make("Predefined", Json{{"item", "Copy"}, {"id", "copy"}});
  const Json off = make("MenuItem", Json{{"id", "off"}, {"enabled", false}});
  ASSERT_TRUE(call("menu.append", Json{{"rid", menu}, {"items", Json::array({check, copy, off})}}));
  EXPECT_EQ(call("menu.text", Json{{"rid", copy}}), CommandResult(Json("Copy")));
  presenter.log.clear();
  ASSERT_TRUE(call("menu.popup", Json{{"rid", menu}, {"at", {{"x", 10}, {"y", 20.5}}}}));
  ASSERT_TRUE(call("menu.popup", Json{{"rid", menu}}));
  EXPECT_EQ(presenter.log, (std::vector<std::string>{"popup at 10,20", "popup at pointer"}));

  for (const auto& entry : presenter.shown->entries()) controller->activate(*entry);
  EXPECT_EQ(call("menu.is_checked", Json{{"rid", check}}), CommandResult(Json(true)));
  EXPECT_EQ(presenter.log.back(), "perform Copy");
  ASSERT_EQ(events.size(), 2u);  // the disabled item sends none
  EXPECT_EQ(events[0], (std::pair<std::string, Json>{std::string(kMenuEventName), Json{{"id", "wrap"}}}));
  EXPECT_EQ(events[1].second, (Json{{"id", "copy"}}));
}

TEST(MenuModel, Accelerators) {
  const std::vector<std::pair<std::string, std::string>> valid = {
      {"CmdOrCtrl+Q", "Ctrl+Q"},       {"ctrl+alt+delete", "Ctrl+Alt+Delete"},
      {"Shift+F12", "Shift+F12"},      {"Super+Plus", "Super+Plus"},
      {"CommandOrControl+,", "Ctrl+,"}, {"Alt+Minus", "Alt+-"},
      {"Meta+Esc", "Super+Escape"},    {"7", "7"},
  };
  for (const auto& [text, label] : valid) {
    const auto parsed = parse_accelerator(text);
    ASSERT_TRUE(parsed) << text << ": " << parsed.error();
    EXPECT_EQ(accelerator_label(*parsed), label) << text;
  }
  for (const std::string text : {"", "Ctrl+", "Ctrl++", "Ctrl", "Q+Ctrl", "Ctrl+Ctrl+Q", "F0", "F25", "Ctrl+Hyper", "Ctrl+é"}) {
    EXPECT_FALSE(parse_accelerator(text)) << text;
  }
}

TEST(MenuModel, DefaultMenu) {
  int n = 0;
  const auto menu = default_menu([&n] { return "m" + std::to_string(++n); });
  ASSERT_EQ(menu->entries().size(), 2u);
  EXPECT_EQ(menu->entries()[0]->text, "Edit");
  const auto copy = menu->find("m7");
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->action, PredefinedAction::copy);
}

// A page that may hold 15 menu entries: the default menu is 14 of them
// (itself, two submenus, eleven items). Entries count while they live;
// the page going frees them all, and an entry that outlives its page (the
// window's menu bar) gives nothing back to the next one.
TEST(MenuBound, CountsEveryEntryUntilItGoesOrItsPageDoes) {
  const auto table = std::make_shared<ResourceTable>(ResourceLimits{.menu_entries = 15});
  RecordingPresenter presenter;
  ServiceTable services;
  add_menu_services(services, std::make_shared<MenuController>(table, presenter, nullptr));
  add_resource_services(services, table);
  const auto call = [&](const std::string& name, Json args) {
    return services.at(name)(CommandCall{name, std::move(args)});
  };
  const auto item = [&] { return call("menu.new", Json{{"kind", "MenuItem"}}); };
  const auto refused = [](int held) {
    return CommandResult(std::unexpected("a page may hold at most 15 menus and menu items, and this page holds " +
                                         std::to_string(held) + ": close those it no longer uses"));
  };

  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "first page" : "after the page went");
    const auto menu = call("menu.create_default", Json::object());
    ASSERT_TRUE(menu) << menu.error();
    EXPECT_EQ(table->menu_entries(), 14u);
    ASSERT_TRUE(call("menu.set_as_window_menu", Json{{"rid", (*menu)["rid"]}}));
    const auto last = item();
    ASSERT_TRUE(last) << last.error();
    EXPECT_EQ(item(), refused(15));
    // A refused option leaves nothing counted either.
    ASSERT_TRUE(call("resources.close", Json{{"rid", (*last)["rid"]}}));
    EXPECT_FALSE(call("menu.new", Json{{"kind", "MenuItem"}, {"options", Json{{"checked", true}}}}));
    EXPECT_EQ(table->menu_entries(), 14u);
    EXPECT_TRUE(item());
    table->clear();
    EXPECT_EQ(table->menu_entries(), 0u);
  }

  // The last page's menu bar goes now: the count stays this page's own.
  ASSERT_TRUE(call("menu.create_default", Json::object()));
  presenter.bar.reset();
  EXPECT_EQ(table->menu_entries(), 14u);
  ASSERT_TRUE(item());
  EXPECT_EQ(call("menu.create_default", Json::object()), refused(15));
  EXPECT_EQ(table->menu_entries(), 15u);
}

}  // namespace

// The tray operations over a presenter and an event emitter that record what
// they are asked to do.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "shell/services/images/image_service.hpp"
#include "shell/services/menus/menu_service.hpp"
#include "shell/services/tray/tray_service.hpp"
#include "support/test_files.hpp"

namespace {

using tessaly::CommandCall;
using tessaly::CommandResult;
using tessaly::Json;
using namespace tessaly::shell;
using tessaly::testing_support::TempDir;

// Notes the calls in order as `add main` or `update t`, so a test can check both that the
// presenter was told and that it was not.
struct RecordingTrays final : TrayPresenter {
  std::vector<std::string> log;
  // When set, `add` fails and logs nothing, as on a desktop that has no tray.
  bool refuse = false;
  std::expected<void, std::string> add(TrayIcon& icon) override {
    if (refuse) return std::unexpected(std::string("no tray"));
    log.push_back("add " + icon.id);
    return {};
  }
  std::expected<void, std::string> update(TrayIcon& icon) override {
    log.push_back("update " + icon.id);
    return {};
  }
  void remove(TrayIcon& icon) override { log.push_back("remove " + icon.id); }
};

// A MenuController needs a presenter, but the tray tests only want menus to exist as resources, so
// nothing is shown or recorded.
struct NoMenus final : MenuPresenter {
  std::expected<void, std::string> popup(std::shared_ptr<MenuEntry>, std::optional<MenuPoint>) override {
    return {};
  }
  void set_window_menu(std::shared_ptr<MenuEntry>) override {}
  void menus_changed() override {}
  void perform(PredefinedAction) override {}
};

// The order of the members matters: the controller is built from `table` and `presenter` and its
// callback writes to `events`, so these are declared before it and are destroyed after it.
struct Trays : ::testing::Test {
  std::shared_ptr<ResourceTable> table = std::make_shared<ResourceTable>();
  RecordingTrays presenter;
  NoMenus menu_presenter;
  std::vector<std::pair<std::string, Json>> events;
  // The callback stands in for the way to the page and keeps each event's name with its payload.
  std::shared_ptr<TrayController> controller = std::make_shared<TrayController>(
      table, presenter,
      [this](std::string_view name, const Json& payload) { events.emplace_back(name, payload); });
  ServiceTable services;
  const TempDir folder;  // a folder of the user's for icon files

  // The resource, menu and tray services share one table; that is what lets a handle from
  // `menu.new` or `image.new` be passed to `tray.new`.
  void SetUp() override {
    add_resource_services(services, table);
    add_menu_services(services, std::make_shared<MenuController>(table, menu_presenter, nullptr));
    add_tray_services(services, controller);
  }
  CommandResult call(const std::string& name, Json args) {
    return services.at(name)(CommandCall{name, std::move(args)});
  }
  // Uses EXPECT because an ASSERT cannot be used in a function that returns a value. After a
  // failure the handle is null, and the test goes on.
  Json make(Json options = Json::object()) {
    auto made = call("tray.new", Json{{"options", std::move(options)}});
    EXPECT_TRUE(made) << (made ? "" : made.error());
    return made ? *made : Json(nullptr);
  }
  // Gives the live object behind a handle, not a copy, so a test that keeps the pointer sees what
  // later calls change. It is empty when the handle names no tray icon.
  std::shared_ptr<TrayIcon> icon(const Json& handle) {
    return table->get<TrayIcon>(handle["rid"].get<ResourceId>());
  }
};

TEST_F(Trays, NewTakesItsOptionsAndIdsAreGivenOrGenerated) {
  // The handle of an image is the bare id, while a menu answers an object with its id under `rid`;
  // that is why `image` is passed whole below and the menu as `menu["rid"]`.
  const Json image = *call("image.new", Json{{"rgba", Json::array({1, 2, 3, 4})}, {"width", 1}, {"height", 1}});
  const Json menu = *call("menu.new", Json{{"kind", "Menu"}});
  const Json made = make(Json{{"id", "main"},
                              {"icon", image},
                              {"menu", menu["rid"]},
                              {"tooltip", "Scanning"},
                              {"title", "Tessaly"},
                              {"visible", false},
                              {"showMenuOnLeftClick", false},
                              {"tempDirPath", folder.path().string()}});
  EXPECT_EQ(made["id"], "main");
  const auto held = icon(made);
  ASSERT_TRUE(held);
  ASSERT_TRUE(held->icon);
  EXPECT_EQ(held->icon->rgba, (std::vector<std::uint8_t>{1, 2, 3, 4}));
  // Compares pointers: the tray has to hold the very menu in the table, so that later changes to
  // it concern the tray as well.
  EXPECT_EQ(held->menu, table->get<MenuEntry>(menu["rid"].get<ResourceId>()));
  EXPECT_EQ(held->tooltip, "Scanning");
  EXPECT_EQ(held->title, "Tessaly");
  EXPECT_FALSE(held->visible);
  EXPECT_FALSE(held->show_menu_on_left_click);
  EXPECT_EQ(held->temp_dir, folder.path().string());

  // The image closed by the page stays the tray's icon.
  ASSERT_TRUE(call("resources.close", Json{{"rid", image}}));
  EXPECT_EQ(held->icon->width, 1u);

  // Without options the icon gets an id of its own, is visible and opens its menu on a left click.
  const Json generated = make();
  EXPECT_FALSE(generated["id"].get<std::string>().empty());
  EXPECT_NE(generated["id"], made["id"]);
  EXPECT_TRUE(icon(generated)->visible);
  EXPECT_TRUE(icon(generated)->show_menu_on_left_click);
  // The presenter is given the first icon too, although it was made with `visible` false: being
  // hidden is a state of the icon and does not keep it from being added.
  EXPECT_EQ(presenter.log, (std::vector<std::string>{"add main", "add " + generated["id"].get<std::string>()}));
}

TEST_F(Trays, GetAndRemoveById) {
  const Json made = make(Json{{"id", "main"}});
  // The whole handle is compared, so a lookup answers with the existing `rid` as long as that
  // handle is still in the table.
  EXPECT_EQ(*call("tray.get_by_id", Json{{"id", "main"}}), made);
  EXPECT_EQ(*call("tray.get_by_id", Json{{"id", "other"}}), Json(nullptr));

  // A page that came after the handle went finds the icon again.
  table->clear();
  // Clearing the table drops the handles, but the controller goes on holding the icon. The lookup
  // then puts it in the table again under a new `rid`, and the old number is not used again.
  const Json again = *call("tray.get_by_id", Json{{"id", "main"}});
  EXPECT_EQ(again["id"], "main");
  EXPECT_NE(again["rid"], made["rid"]);

  // The answer tells whether there was an icon to remove, so a second removal is false and not an
  // error.
  EXPECT_EQ(*call("tray.remove_by_id", Json{{"id", "main"}}), Json(true));
  EXPECT_EQ(*call("tray.remove_by_id", Json{{"id", "main"}}), Json(false));
  EXPECT_EQ(presenter.log.back(), "remove main");
  EXPECT_EQ(*call("tray.get_by_id", Json{{"id", "main"}}), Json(nullptr));
  // Its handle names nothing any more.
  const auto stale = call("tray.set_title", Json{{"rid", again["rid"]}, {"title", "x"}});
  ASSERT_FALSE(stale);
  EXPECT_NE(stale.error().find("a tray icon"), std::string::npos) << stale.error();
  // Its id is free again.
  EXPECT_EQ(make(Json{{"id", "main"}})["id"], "main");
}

// Each setter finds the icon by its `rid`, changes one field and passes the icon to the presenter.
TEST_F(Trays, SettersChangeTheIconAndHaveItShown) {
  const Json made = make(Json{{"id", "t"}, {"title", "old"}, {"tooltip", "old"}});
  const Json rid = made["rid"];
  const Json menu = *call("menu.new", Json{{"kind", "Menu"}});
  const Json image = *call("image.new", Json{{"rgba", Json::array({9, 9, 9, 9})}, {"width", 1}, {"height", 1}});
  ASSERT_TRUE(call("tray.set_title", Json{{"rid", rid}, {"title", "new"}}));
  // Null takes the tooltip away, which is not the same as setting an empty one.
  ASSERT_TRUE(call("tray.set_tooltip", Json{{"rid", rid}, {"tooltip", nullptr}}));
  ASSERT_TRUE(call("tray.set_visible", Json{{"rid", rid}, {"visible", false}}));
  ASSERT_TRUE(call("tray.set_show_menu_on_left_click", Json{{"rid", rid}, {"onLeft", false}}));
  ASSERT_TRUE(call("tray.set_menu", Json{{"rid", rid}, {"menu", menu["rid"]}}));
  ASSERT_TRUE(call("tray.set_icon", Json{{"rid", rid}, {"icon", image}}));
  ASSERT_TRUE(call("tray.set_temp_dir_path", Json{{"rid", rid}, {"path", folder.path().string()}}));
  const auto held = icon(made);
  EXPECT_EQ(held->title, "new");
  EXPECT_FALSE(held->tooltip);
  EXPECT_FALSE(held->visible);
  EXPECT_FALSE(held->show_menu_on_left_click);
  EXPECT_TRUE(held->menu);
  EXPECT_TRUE(held->icon);
  EXPECT_EQ(held->temp_dir, folder.path().string());
  // One update for each of the seven setters above; fewer would mean a change that was stored but
  // not shown.
  EXPECT_EQ(std::count(presenter.log.begin(), presenter.log.end(), "update t"), 7);
  // A menu and an icon can be taken away again with null, and `held` sees it because it is the
  // same object.
  ASSERT_TRUE(call("tray.set_menu", Json{{"rid", rid}, {"menu", nullptr}}));
  ASSERT_TRUE(call("tray.set_icon", Json{{"rid", rid}, {"icon", nullptr}}));
  EXPECT_FALSE(held->menu);
  EXPECT_FALSE(held->icon);

  // Success with no effect, the arguments still checked.
  presenter.log.clear();
  EXPECT_EQ(*call("tray.set_icon_as_template", Json{{"rid", rid}, {"asTemplate", true}}), Json(nullptr));
  EXPECT_TRUE(presenter.log.empty());
  // Leaving out `asTemplate` is refused, even though a valid value changes nothing.
  EXPECT_FALSE(call("tray.set_icon_as_template", Json{{"rid", rid}}));
}

TEST_F(Trays, RefusedArguments) {
  // This icon serves the setters below, and its id `t` is what makes the first `tray.new` case a
  // duplicate.
  const Json rid = make(Json{{"id", "t"}})["rid"];
  // A plain item is a menu resource of the wrong kind: it is refused as an icon for not being an
  // image, and as a menu for not being a Menu or Submenu.
  const Json item = *call("menu.new", Json{{"kind", "MenuItem"}});
  const Json image = *call("image.new", Json{{"rgba", Json::array({9, 9, 9, 9})}, {"width", 1}, {"height", 1}});
  // Eight characters with the NUL counted; without the length the string would end at `/tmp/a`, a
  // plausible path that would not test the NUL.
  const std::string nul_path("/tmp/a\0b", 8);
  tessaly::testing_support::write_file(folder / "file", "x");
  const std::string file = (folder / "file").string();
  const std::string missing = (folder / "missing").string();
  // `error` is a piece the answer has to contain, not the whole text. The cases share one fixture,
  // so a `tray.new` that wrongly succeeded would leave its icon behind for the cases after it.
  const struct {
    std::string name;
    Json args;
    std::string error;
  } cases[] = {
      {"tray.new", Json{{"options", Json{{"id", "t"}}}}, "a tray icon with id `t` exists already"},
      {"tray.new", Json{{"options", Json{{"id", ""}}}}, "invalid args `id` for command `tray.new`: an empty id"},
      {"tray.new", Json{{"options", 3}}, "invalid args `options` for command `tray.new`"},
      {"tray.new", Json{{"options", Json{{"icon", item["rid"]}}}}, "an image"},
      {"tray.new", Json{{"options", Json{{"menu", item["rid"]}}}}, "must be a Menu or Submenu"},
      {"tray.new", Json{{"options", Json{{"menu", image}}}}, "a menu"},
      {"tray.new", Json{{"options", Json{{"tempDirPath", "icons"}}}}, "invalid args `tempDirPath` for command `tray.new`: expected an absolute path"},
      {"tray.set_temp_dir_path", Json{{"rid", rid}, {"path", "relative/dir"}}, "expected an absolute path"},
      {"tray.set_temp_dir_path", Json{{"rid", rid}, {"path", nul_path}}, "NUL"},
      {"tray.set_temp_dir_path", Json{{"rid", rid}, {"path", ""}}, "expected an absolute path"},
      {"tray.set_temp_dir_path", Json{{"rid", rid}, {"path", file}}, "invalid args `path` for command `tray.set_temp_dir_path`: the path is not a folder"},
      {"tray.new", Json{{"options", Json{{"tempDirPath", missing}}}}, "invalid args `tempDirPath` for command `tray.new`: the folder cannot be read"},
      {"tray.set_title", Json{{"rid", image}, {"title", "x"}}, "a tray icon"},
      {"tray.set_title", Json{{"rid", rid}, {"title", 5}}, "invalid args `title` for command `tray.set_title`"},
      {"tray.set_visible", Json{{"rid", rid}}, "invalid args `visible` for command `tray.set_visible`"},
      {"tray.get_by_id", Json::object(), "invalid args `id` for command `tray.get_by_id`"},
  };
  for (const auto& c : cases) {
    const auto answer = call(c.name, c.args);
    ASSERT_FALSE(answer) << c.name << " " << c.args.dump();
    EXPECT_NE(answer.error().find(c.error), std::string::npos) << c.name << ": " << answer.error();
  }
  // A refused icon is not kept.
  presenter.refuse = true;
  const auto refused = call("tray.new", Json{{"options", Json{{"id", "u"}}}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "no tray");
  EXPECT_EQ(*call("tray.get_by_id", Json{{"id", "u"}}), Json(nullptr));
}

// Both platforms' forms are accepted wherever the check runs. It is stricter than path_is_absolute
// with Windows rules: `\temp` has no drive and is refused here, as is `C:temp`, which depends on
// the current folder of the drive.
TEST(TrayTempDir, AbsolutePathsOfEitherPlatform) {
  for (const char* good : {"/tmp", "C:\\Temp", "c:/temp", "\\\\server\\share"}) {
    EXPECT_TRUE(check_tray_temp_dir(good)) << good;
  }
  for (const char* bad : {"", "tmp", "C:", "C:temp", "\\temp", "./x"}) {
    EXPECT_FALSE(check_tray_temp_dir(bad)) << bad;
  }
}

TEST_F(Trays, ClicksReachThePage) {
  const auto held = icon(make(Json{{"id", "main"}}));
  // Called directly, as no tray is there to be clicked. The icon supplies only its id to the
  // event; kind, button and position come from the click.
  controller->clicked(*held, TrayClick{TrayClickKind::double_click, TrayButton::left, Position{10, 20}});
  controller->clicked(*held, TrayClick{TrayClickKind::click, TrayButton::middle, std::nullopt});
  // Must stop the test when an event is missing, since the lines below index into the vector.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].first, kTrayEventName);
  EXPECT_EQ(events[0].second, (Json{{"id", "main"}, {"kind", "double-click"}, {"button", "left"},
                                   {"position", Json{{"x", 10}, {"y", 20}}}}));
  // A click without a known position still has the key, with null as its value.
  EXPECT_EQ(events[1].second, (Json{{"id", "main"}, {"kind", "click"}, {"button", "middle"},
                                   {"position", nullptr}}));
}

// A window that may show two icons. Icons outlive their page, so a page going
// frees no place; removing an icon does.
TEST(TrayBound, RefusesAnIconPastTheBoundUntilOneIsRemoved) {
  const auto table = std::make_shared<ResourceTable>(ResourceLimits{.tray_icons = 2});
  RecordingTrays presenter;
  ServiceTable services;
  // No event callback is given, since this test sends no clicks.
  add_tray_services(services, std::make_shared<TrayController>(table, presenter, nullptr));
  const auto add = [&](const char* id) {
    return services.at("tray.new")(CommandCall{"tray.new", Json{{"options", Json{{"id", id}}}}});
  };
  // The whole error is compared, and the number in it has to be the limit given to the table
  // above.
  const CommandResult refused =
      std::unexpected(std::string("a window may show at most 2 tray icons: remove one before adding another"));

  ASSERT_TRUE(add("a"));
  ASSERT_TRUE(add("b"));
  EXPECT_EQ(add("c"), refused);
  // This frees the handles but not the icons: `a` and `b` are still shown, so `c` is refused as
  // before.
  table->clear();
  EXPECT_EQ(add("c"), refused);
  // The bound is checked before the presenter is asked, so the refused `c` has left no entry.
  EXPECT_EQ(presenter.log, (std::vector<std::string>{"add a", "add b"}));

  ASSERT_TRUE(services.at("tray.remove_by_id")(CommandCall{"tray.remove_by_id", Json{{"id", "a"}}}));
  EXPECT_TRUE(add("c"));
  // With `a` gone and `c` added there are two icons again, `b` and `c`: a removal frees exactly
  // one place.
  EXPECT_EQ(add("d"), refused);
}

}  // namespace

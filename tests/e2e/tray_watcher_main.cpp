// A StatusNotifier watcher of the tests' own, on the session bus it is given:
// it owns org.kde.StatusNotifierWatcher, takes the items that register, and
// prints one JSON line on standard output whenever what an item shows
// changes (its Id, Title, Status, IconName, ToolTip title and the labels of
// its menu), and {"event":"gone"} once the item has left the bus. Lines on
// standard input drive the items as a tray would:
//   click LABEL        a click on the menu item with this label
// It prints {"event":"ready"} once it owns the watcher's name.
#include <gio/gio.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

// Plays the tray's side of the StatusNotifier protocol so that a test can follow an item through
// printed lines. One main loop drives everything: registrations over D-Bus, a repeating poll and
// commands from standard input, all sharing the bus connection and the item list. A registration
// records the item and polls it at once; later changes are found by polling, not from the item's
// signals. Calls to items block the loop without dispatching its other callbacks, so the list
// cannot change while it is being walked.
constexpr const char* kIntrospection = R"(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>)";

// One registered item, identified by bus and path together; the same bus name with another path is
// a separate item.
struct Item {
  std::string bus;
  std::string path;
  std::string last;  // the last line printed
  // Set when a poll gets no answer. The entry stays in the list, skipped by polls, clicks and the
  // registered items property, until the same bus and path register again.
  bool gone = false;
};

GDBusConnection* bus = nullptr;
std::vector<Item> items;

std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// Flushes after each line, since output to a pipe is otherwise held back in a buffer and the
// reading test would wait for it.
void emit(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

// Blocks for at most two seconds. Returns null on any failure, including a reply whose type is not
// reply_type; otherwise the caller owns the reply and must unref it. A floating args is consumed.
GVariant* call(const Item& item, const char* interface, const char* method, GVariant* args,
               const char* reply_type) {
  return g_dbus_connection_call_sync(bus, item.bus.c_str(), item.path.c_str(), interface, method,
                                     args, reply_type ? G_VARIANT_TYPE(reply_type) : nullptr,
                                     G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
}

// The menu's items: their ids and labels, in order, submenus after their item.
void menu_entries(GVariant* layout, std::vector<std::pair<int, std::string>>& out) {
  gint32 id = 0;
  GVariant* properties = nullptr;
  GVariant* children = nullptr;
  // The @ formats hand out new references, hence the two unrefs at the end. The label is only
  // borrowed from properties, so it is copied into out before they are released.
  g_variant_get(layout, "(i@a{sv}@av)", &id, &properties, &children);
  const char* label = nullptr;
  // Entries without a label, such as a plain separator, are left out, but their children are still
  // visited.
  if (g_variant_lookup(properties, "label", "&s", &label)) out.emplace_back(id, label);
  GVariantIter iter;
  g_variant_iter_init(&iter, children);
  GVariant* child = nullptr;
  while (g_variant_iter_next(&iter, "v", &child)) {
    menu_entries(child, out);
    g_variant_unref(child);
  }
  g_variant_unref(properties);
  g_variant_unref(children);
}

std::vector<std::pair<int, std::string>> menu_of(const Item& item, const std::string& menu_path) {
  std::vector<std::pair<int, std::string>> entries;
  if (menu_path.empty() || menu_path == "/") return entries;
  // Asks for the whole tree: parent 0 is the root, depth -1 means no limit, and an empty name list
  // means all properties. The layout is the reply's second value, after the revision number.
  GVariant* reply = g_dbus_connection_call_sync(
      bus, item.bus.c_str(), menu_path.c_str(), "com.canonical.dbusmenu", "GetLayout",
      g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)),
      G_VARIANT_TYPE("(u(ia{sv}av))"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
  if (reply == nullptr) return entries;
  GVariant* layout = g_variant_get_child_value(reply, 1);
  menu_entries(layout, entries);
  g_variant_unref(layout);
  g_variant_unref(reply);
  return entries;
}

std::string string_property(GVariant* all, const char* name) {
  const char* value = nullptr;
  // Tries both types because a lookup with the wrong one finds nothing, and Menu is normally an
  // object path rather than a string. A missing property gives an empty string.
  if (g_variant_lookup(all, name, "&s", &value) || g_variant_lookup(all, name, "&o", &value)) {
    return value;
  }
  return "";
}

std::string menu_path_of(GVariant* all) { return string_property(all, "Menu"); }

void poll_item(Item& item) {
  if (item.gone) return;
  GVariant* reply = call(item, "org.freedesktop.DBus.Properties", "GetAll",
                         g_variant_new("(s)", "org.kde.StatusNotifierItem"), "(a{sv})");
  // Any failed call counts as the item having left, a timeout included. The event is printed once,
  // because the next poll returns early.
  if (reply == nullptr) {
    item.gone = true;
    emit("{\"event\":\"gone\",\"bus\":" + quoted(item.bus) + "}");
    return;
  }
  GVariant* all = g_variant_get_child_value(reply, 0);
  std::string tooltip;
  if (GVariant* tip = g_variant_lookup_value(all, "ToolTip", G_VARIANT_TYPE("(sa(iiay)ss)"))) {
    const char* title = nullptr;
    // Child 2 is the title, after the icon name and the icon pixmaps. It is borrowed from tip, so
    // it is copied before the unref.
    g_variant_get_child(tip, 2, "&s", &title);
    tooltip = title;
    g_variant_unref(tip);
  }
  std::string labels = "[";
  for (const auto& [id, label] : menu_of(item, menu_path_of(all))) {
    // Only the opening bracket is there before the first label, so the comma starts with the
    // second: Open and Quit give ["Open","Quit"].
    if (labels.size() > 1) labels += ",";
    labels += quoted(label);
  }
  labels += "]";
  const std::string line = "{\"event\":\"item\",\"bus\":" + quoted(item.bus) +
                           ",\"Id\":" + quoted(string_property(all, "Id")) +
                           ",\"Title\":" + quoted(string_property(all, "Title")) +
                           ",\"Status\":" + quoted(string_property(all, "Status")) +
                           ",\"IconName\":" + quoted(string_property(all, "IconName")) +
                           ",\"ToolTip\":" + quoted(tooltip) + ",\"Menu\":" + labels + "}";
  g_variant_unref(all);
  g_variant_unref(reply);
  if (line != item.last) {
    item.last = line;
    emit(line);
  }
}

gboolean poll_all(gpointer) {
  for (Item& item : items) poll_item(item);
  return G_SOURCE_CONTINUE;
}

void on_method(GDBusConnection*, const char* sender, const char*, const char*, const char* method,
               GVariant* parameters, GDBusMethodInvocation* invocation, gpointer) {
  if (g_strcmp0(method, "RegisterStatusNotifierItem") == 0) {
    const char* service = nullptr;
    g_variant_get(parameters, "(&s)", &service);
    Item item;
    // An object path (the sender's) or a bus name with the usual path.
    if (service[0] == '/') {
      item.bus = sender;
      item.path = service;
    } else {
      item.bus = service;
      item.path = "/StatusNotifierItem";
    }
    emit("{\"event\":\"registered\",\"bus\":" + quoted(item.bus) + ",\"path\":" + quoted(item.path) + "}");
    // An item registers again when its menu changes: still the same item.
    Item* known = nullptr;
    for (Item& other : items) {
      if (other.bus == item.bus && other.path == item.path) known = &other;
    }
    if (known == nullptr) {
      items.push_back(item);
      // Taken after push_back, which may move the items and leave earlier pointers dangling.
      known = &items.back();
    }
    // Revives an item that had gone. Its last line is kept, so if nothing it shows has changed,
    // only the registered line is printed.
    known->gone = false;
    poll_item(*known);
  }
  // Answers host registrations too, with an empty reply. For an item, the poll above has already
  // finished by the time its caller gets the answer.
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* on_property(GDBusConnection*, const char*, const char*, const char*, const char* name,
                      GError**, gpointer) {
  // Always true, so that an item checking for a tray before showing itself finds one.
  if (g_strcmp0(name, "IsStatusNotifierHostRegistered") == 0) return g_variant_new_boolean(TRUE);
  if (g_strcmp0(name, "ProtocolVersion") == 0) return g_variant_new_int32(0);
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("as"));
  for (const Item& item : items) {
    // Bus and path are joined without a separator, as in :1.7/StatusNotifierItem.
    if (!item.gone) g_variant_builder_add(&builder, "s", (item.bus + item.path).c_str());
  }
  return g_variant_builder_end(&builder);
}

// Clicks every entry with exactly this label, in every item still present. The done line follows
// once those calls have returned, and is printed even when nothing matched, so it does not prove
// that a click took place.
void run_command(const std::string& command) {
  for (Item& item : items) {
    if (item.gone) continue;
    if (command.rfind("click ", 0) == 0) {
      // Skips the six characters of the prefix; the rest is the label, spaces included, so "click
      // Show window" looks for "Show window".
      const std::string label = command.substr(6);
      GVariant* reply = call(item, "org.freedesktop.DBus.Properties", "Get",
                             g_variant_new("(ss)", "org.kde.StatusNotifierItem", "Menu"), "(v)");
      if (reply == nullptr) continue;
      GVariant* boxed = nullptr;
      g_variant_get(reply, "(v)", &boxed);
      const std::string menu_path = g_variant_get_string(boxed, nullptr);
      g_variant_unref(boxed);
      g_variant_unref(reply);
      // The menu is read afresh for each command, so the id sent belongs to the current layout.
      for (const auto& [id, text] : menu_of(item, menu_path)) {
        if (text != label) continue;
        GVariant* done = g_dbus_connection_call_sync(
            bus, item.bus.c_str(), menu_path.c_str(), "com.canonical.dbusmenu", "Event",
            g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u), nullptr,
            G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
        if (done != nullptr) g_variant_unref(done);
      }
    }
  }
  emit("{\"event\":\"done\",\"command\":" + quoted(command) + "}");
}

gboolean on_input(GIOChannel* channel, GIOCondition, gpointer loop) {
  gchar* line = nullptr;
  gsize length = 0;
  const GIOStatus status = g_io_channel_read_line(channel, &line, &length, nullptr, nullptr);
  // Closing standard input is how a test ends the program: the loop quits and main cleans up.
  if (status == G_IO_STATUS_EOF || status == G_IO_STATUS_ERROR) {
    g_main_loop_quit(static_cast<GMainLoop*>(loop));
    return G_SOURCE_REMOVE;
  }
  if (line != nullptr) {
    std::string command(line);
    g_free(line);
    while (!command.empty() && (command.back() == '\n' || command.back() == '\r')) command.pop_back();
    if (!command.empty()) run_command(command);
  }
  return G_SOURCE_CONTINUE;
}

}  // namespace

int main() {
  GError* error = nullptr;
  bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) {
    std::fprintf(stderr, "tray-watcher: no session bus: %s\n", error->message);
    return 1;
  }
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  static const GDBusInterfaceVTable vtable = {on_method, on_property, nullptr, {}};
  // The object is registered before the name is requested, so whoever sees the name appear can
  // already call it.
  g_dbus_connection_register_object(bus, "/StatusNotifierWatcher", node->interfaces[0], &vtable,
                                    nullptr, nullptr, &error);
  if (error != nullptr) {
    std::fprintf(stderr, "tray-watcher: %s\n", error->message);
    return 1;
  }
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  // Ownership is settled once the loop runs. If the name already has an owner, the second callback
  // reports it and quits the loop.
  g_bus_own_name_on_connection(
      bus, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE,
      [](GDBusConnection*, const char*, gpointer) { emit("{\"event\":\"ready\"}"); },
      [](GDBusConnection*, const char*, gpointer data) {
        std::fprintf(stderr, "tray-watcher: the watcher's name is taken\n");
        g_main_loop_quit(static_cast<GMainLoop*>(data));
      },
      loop, nullptr);
  GIOChannel* input = g_io_channel_unix_new(0);
  // Hang-up is watched as well as input, so that a closed pipe also wakes on_input, which then
  // reads the end of file.
  g_io_add_watch(input, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP), on_input, loop);
  g_timeout_add(100, poll_all, nullptr);
  g_main_loop_run(loop);
  g_io_channel_unref(input);
  g_main_loop_unref(loop);
  g_dbus_node_info_unref(node);
  g_object_unref(bus);
  return 0;
}

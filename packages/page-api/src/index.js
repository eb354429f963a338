// @tessaly/page-api: the page API of the Tessaly desktop host as a module.
// Thin wrappers over `window.tessaly`, the object the host defines in its
// page before any script of the page runs; each call goes to that object as
// it is when the call is made, so a test double installed later
// (@tessaly/page-api/testing) is called the same way. This file imports
// nothing: a page may serve it as it is.

// The text a call rejects with when the page has no page API at all (a plain
// browser, a page of another origin).
export const HOST_NOT_AVAILABLE = 'the page API of the Tessaly host is not available in this page';

function host() {
  const api = globalThis.tessaly;
  if (api === null || typeof api !== 'object' || typeof api.invoke !== 'function') {
    throw HOST_NOT_AVAILABLE;
  }
  return api;
}

// Calls a command ("execute_scan") or a shell operation ("window.minimize")
// by name. Resolves with the answer; rejects with the error text, a string.
export function invoke(name, args) {
  try {
    return args === undefined ? host().invoke(name) : host().invoke(name, args);
  } catch (error) {
    return Promise.reject(error);
  }
}

// Whether this page runs in the host's window with the host's own page API.
// The host defines `window.tessaly` as a frozen object in a property that
// can be neither written nor redefined, before the page's scripts run. The
// test double of this package installs itself in a property that can be
// taken back, so it never counts. A script of the page that runs before the
// package can still define such a property itself: this tells the host's
// page from a browser during development; it is no security check.
export function isHost() {
  // `window` in this module is the wrappers below; the page's is globalThis.
  if (globalThis.window !== globalThis) return false;
  const property = Object.getOwnPropertyDescriptor(globalThis, 'tessaly');
  if (property === undefined || !('value' in property) || property.writable || property.configurable) {
    return false;
  }
  const api = property.value;
  if (api === null || typeof api !== 'object' || !Object.isFrozen(api) || typeof api.invoke !== 'function') {
    return false;
  }
  return ['window', 'event', 'opener', 'app', 'path'].every(
      (part) => api[part] !== null && typeof api[part] === 'object' && Object.isFrozen(api[part]));
}

// ---- the host's error texts -------------------------------------------------

export const errors = Object.freeze({
  notFound: (name) => `Command ${name} not found`,
  notAllowed: (name) => `Command ${name} not allowed by ACL`,
  argument: (name, key, reason) => `invalid args \`${key}\` for command \`${name}\`: ${reason}`,
  missingKey: (name, key) => `command ${name} missing required key ${key}`,
  bytesPayload: (name, key) =>
    `command ${name} expected a value for key ${key} but the IPC call used a bytes payload`,
  windowClosing: (name) => `Command ${name} not run: the window is closing`,
  scanCancelled: 'Scan error: cancelled',
  cleanCancelled: 'Clean error: cancelled',
  eventNameEmpty: 'the event name is empty',
  eventNameCharacters: (event) =>
    `the event name ${JSON.stringify(event)} may hold only letters, digits, \`-\`, \`/\`, \`:\` and \`_\``,
  eventNameReserved: (event) => `the event name ${JSON.stringify(event)} is reserved for the host`,
});

// Whether a rejected scan or clean was cancelled by cancel_engine_run.
export const isCancelled = (error) => error === errors.scanCancelled || error === errors.cleanCancelled;

// ---- wrappers -----------------------------------------------------------------

const call = (name) => () => invoke(name, {});
const withRid = (name, key) => (key === undefined
  ? (rid) => invoke(name, { rid })
  : (rid, value) => invoke(name, { rid, [key]: value }));
const isBytes = (value) => value instanceof ArrayBuffer || ArrayBuffer.isView(value);
const close = (rid) => invoke('resources.close', { rid });

export const window = Object.freeze({
  startDragging: call('window.start_dragging'),
  minimize: call('window.minimize'),
  maximize: call('window.maximize'),
  unmaximize: call('window.unmaximize'),
  toggleMaximize: call('window.toggle_maximize'),
  close: call('window.close'),
  setFocus: call('window.set_focus'),
  getAllWindows: call('window.get_all_windows'),
  title: call('window.title'),
  theme: call('window.theme'),
  scaleFactor: call('window.scale_factor'),
  innerPosition: call('window.inner_position'),
  outerPosition: call('window.outer_position'),
  innerSize: call('window.inner_size'),
  outerSize: call('window.outer_size'),
  isFullscreen: call('window.is_fullscreen'),
  isMinimized: call('window.is_minimized'),
  isMaximized: call('window.is_maximized'),
  isFocused: call('window.is_focused'),
  isDecorated: call('window.is_decorated'),
  isResizable: call('window.is_resizable'),
  isMaximizable: call('window.is_maximizable'),
  isMinimizable: call('window.is_minimizable'),
  isClosable: call('window.is_closable'),
  isVisible: call('window.is_visible'),
  isEnabled: call('window.is_enabled'),
  isAlwaysOnTop: call('window.is_always_on_top'),
  currentMonitor: call('window.current_monitor'),
  primaryMonitor: call('window.primary_monitor'),
  availableMonitors: call('window.available_monitors'),
  monitorFromPoint: (x, y) => invoke('window.monitor_from_point', { x, y }),
  cursorPosition: call('window.cursor_position'),
});

export const webview = Object.freeze({
  getAllWebviews: call('webview.get_all_webviews'),
  position: call('webview.webview_position'),
  size: call('webview.webview_size'),
  toggleDevtools: call('webview.internal_toggle_devtools'),
});

// Listeners go through the host's own page API, which numbers them and hands
// each event to its handler.
function listenThrough(part) {
  return (name, handler) => {
    try {
      return host()[part].listen(name, handler);
    } catch (error) {
      return Promise.reject(error);
    }
  };
}

export const event = Object.freeze({
  listen: listenThrough('event'),
  emit: (name, payload) => invoke('event.emit', { event: name, payload }),
  emitTo: (target, name, payload) => invoke('event.emit_to', { target, event: name, payload }),
});

export const opener = Object.freeze({
  openUrl: (url) => invoke('opener.open_url', { url }),
  revealItemInDir: (path) => invoke('opener.reveal_item_in_dir', { path }),
});

export const app = Object.freeze({
  getName: call('app.name'),
  getVersion: call('app.version'),
  getIdentifier: call('app.identifier'),
  getShellVersion: call('app.shell_version'),
  getBundleType: call('app.bundle_type'),
  supportsMultipleWindows: call('app.supports_multiple_windows'),
  listen: listenThrough('app'),
});

export const path = Object.freeze({
  resolveDirectory: (directory) => invoke('path.resolve_directory', { directory }),
  resolve: (...paths) => invoke('path.resolve', { paths }),
  normalize: (path) => invoke('path.normalize', { path }),
  join: (...paths) => invoke('path.join', { paths }),
  dirname: (path) => invoke('path.dirname', { path }),
  basename: (path, ext) => invoke('path.basename', ext === undefined ? { path } : { path, ext }),
  extname: (path) => invoke('path.extname', { path }),
  isAbsolute: (path) => invoke('path.is_absolute', { path }),
});

export const resources = Object.freeze({ close });

export const image = Object.freeze({
  new: (rgba, width, height) => invoke('image.new', { rgba, width, height }),
  // An ArrayBuffer or typed array goes as the call's raw body, an array of
  // numbers as JSON.
  fromBytes: (bytes) => invoke('image.from_bytes', isBytes(bytes) ? bytes : { bytes }),
  fromPath: (path) => invoke('image.from_path', { path }),
  rgba: withRid('image.rgba'),
  size: withRid('image.size'),
  close,
});

export const menu = Object.freeze({
  new: (kind, options) => invoke('menu.new', options === undefined ? { kind } : { kind, options }),
  createDefault: call('menu.create_default'),
  get: withRid('menu.get', 'id'),
  append: withRid('menu.append', 'items'),
  prepend: withRid('menu.prepend', 'items'),
  insert: (rid, items, position) => invoke('menu.insert', { rid, items, position }),
  remove: withRid('menu.remove', 'item'),
  removeAt: withRid('menu.remove_at', 'position'),
  items: withRid('menu.items'),
  popup: (rid, at) => invoke('menu.popup', at === undefined ? { rid } : { rid, at }),
  text: withRid('menu.text'),
  setText: withRid('menu.set_text', 'text'),
  isEnabled: withRid('menu.is_enabled'),
  setEnabled: withRid('menu.set_enabled', 'enabled'),
  isChecked: withRid('menu.is_checked'),
  setChecked: withRid('menu.set_checked', 'checked'),
  setAccelerator: withRid('menu.set_accelerator', 'accelerator'),
  setIcon: withRid('menu.set_icon', 'icon'),
  setAsWindowMenu: withRid('menu.set_as_window_menu'),
  setAsAppMenu: withRid('menu.set_as_app_menu'),
  setAsWindowsMenuForNSApp: withRid('menu.set_as_windows_menu_for_nsapp'),
  setAsHelpMenuForNSApp: withRid('menu.set_as_help_menu_for_nsapp'),
  close,
});

export const tray = Object.freeze({
  new: (options) => invoke('tray.new', options === undefined ? {} : { options }),
  getById: (id) => invoke('tray.get_by_id', { id }),
  removeById: (id) => invoke('tray.remove_by_id', { id }),
  setIcon: withRid('tray.set_icon', 'icon'),
  setIconAsTemplate: withRid('tray.set_icon_as_template', 'asTemplate'),
  setMenu: withRid('tray.set_menu', 'menu'),
  setTooltip: withRid('tray.set_tooltip', 'tooltip'),
  setTitle: withRid('tray.set_title', 'title'),
  setVisible: withRid('tray.set_visible', 'visible'),
  setShowMenuOnLeftClick: withRid('tray.set_show_menu_on_left_click', 'onLeft'),
  setTempDirPath: withRid('tray.set_temp_dir_path', 'path'),
  close,
});

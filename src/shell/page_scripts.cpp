#include "page_scripts.hpp"


#include "json.hpp"

namespace tessaly::shell {
namespace {

// Runs with the page's scripts. Keeps its state in a closure the page cannot
// reach and only ever talks to the port the bridge script sends it.
constexpr std::string_view kPageApi = R"JS((() => {
  'use strict';
  if (Object.prototype.hasOwnProperty.call(window, 'tessaly')) return;
  const pending = new Map();
  const queued = [];
  let port = null;
  let nextId = 1;

  // Event listeners by the number the host knows them by.
  const listeners = new Map();
  let nextListener = 1;
  const dispatch = (message) => {
    const ids = Array.isArray(message.listeners) ? message.listeners : [];
    for (const id of ids) {
      const entry = listeners.get(id);
      if (!entry || entry.event !== message.event) continue;
      try {
        entry.handler({ event: message.event, id, payload: message.payload });
      } catch (error) {
        // One failing listener neither stops the others nor goes unseen.
        setTimeout(() => { throw error; });
      }
    }
  };

  const settle = (event) => {
    const answer = event.data;
    if (answer && typeof answer.event === 'string' && answer.id === undefined) {
      dispatch(answer);
      return;
    }
    const entry = answer && pending.get(answer.id);
    if (!entry) return;
    pending.delete(answer.id);
    if (answer.ok) entry.resolve(answer.value); else entry.reject(answer.error);
  };

  const adopt = (event) => {
    // Only the bridge script of this very window hands over the port; a frame
    // or another window posting here is someone else.
    if (port !== null || event.source !== window || !event.data ||
        event.data.tessalyBridgePort !== true || event.ports.length !== 1) return;
    event.stopImmediatePropagation();
    window.removeEventListener('message', adopt, true);
    port = event.ports[0];
    port.onmessage = settle;
    for (const message of queued.splice(0)) port.postMessage(message);
  };
  window.addEventListener('message', adopt, true);

  const tag = (value) => Object.prototype.toString.call(value);
  const copyBytes = (value) => tag(value) === '[object ArrayBuffer]'
      ? new Uint8Array(value).slice()
      : new Uint8Array(value.buffer, value.byteOffset, value.byteLength).slice();

  // Every refusal is a plain string, even when the page's own objects throw
  // while being turned into text.
  const describe = (error) => {
    try {
      return String(error);
    } catch {
      return 'the value cannot be turned into text';
    }
  };

  // A UTF-16 code unit of a surrogate pair without its other half: JSON text
  // can only hold it as an escape that names no character, which the host
  // cannot read.
  const loneSurrogate = /[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/;

  // The arguments as JSON text; throws the command's argument error, naming
  // the top-level argument, for text the host could not read.
  const toJson = (name, args) => {
    let root;
    let argument = null;
    const json = JSON.stringify(args === undefined ? {} : args, function check(key, value) {
      if (root === undefined) {
        root = { value };
      } else if (this === root.value) {
        argument = key;
      }
      if (loneSurrogate.test(key) || (typeof value === 'string' && loneSurrogate.test(value))) {
        const which = argument === null ? '' : ' `' + argument + '`';
        throw 'invalid args' + which + ' for command `' + name +
            '`: the text holds a lone UTF-16 surrogate, which is not Unicode';
      }
      return value;
    });
    return json === undefined ? 'null' : json;
  };

  const invoke = (name, args) => new Promise((resolve, reject) => {
    const message = { id: nextId++ };
    try {
      message.name = String(name);
      if (tag(args) === '[object ArrayBuffer]' || ArrayBuffer.isView(args)) {
        message.bytes = copyBytes(args);
      } else {
        message.json = toJson(message.name, args);
      }
    } catch (error) {
      reject(describe(error));
      return;
    }
    pending.set(message.id, { resolve, reject });
    if (port !== null) port.postMessage(message); else queued.push(message);
  });

  const operation = (name) => () => invoke(name, {});

  // Resolves with the function that stops listening.
  const listen = async (event, handler) => {
    if (typeof handler !== 'function') throw 'the listener for ' + String(event) + ' is not a function';
    const id = nextListener++;
    listeners.set(id, { event: String(event), handler });
    try {
      await invoke('event.listen', { event: String(event), handler: id });
    } catch (error) {
      listeners.delete(id);
      throw error;
    }
    return () => {
      if (!listeners.delete(id)) return Promise.resolve();
      return invoke('event.unlisten', { event: String(event), eventId: id });
    };
  };
  const api = {
    invoke,
    window: Object.freeze({
      startDragging: operation('window.start_dragging'),
      minimize: operation('window.minimize'),
      maximize: operation('window.maximize'),
      unmaximize: operation('window.unmaximize'),
      toggleMaximize: operation('window.toggle_maximize'),
      close: operation('window.close'),
      setFocus: operation('window.set_focus'),
      title: operation('window.title'),
      theme: operation('window.theme'),
      scaleFactor: operation('window.scale_factor'),
      innerPosition: operation('window.inner_position'),
      outerPosition: operation('window.outer_position'),
      innerSize: operation('window.inner_size'),
      outerSize: operation('window.outer_size'),
      isMaximized: operation('window.is_maximized'),
      isMinimized: operation('window.is_minimized'),
      isFullscreen: operation('window.is_fullscreen'),
      isFocused: operation('window.is_focused'),
      currentMonitor: operation('window.current_monitor'),
      primaryMonitor: operation('window.primary_monitor'),
      availableMonitors: operation('window.available_monitors'),
      monitorFromPoint: (x, y) => invoke('window.monitor_from_point', { x, y }),
      cursorPosition: operation('window.cursor_position'),
    }),
    event: Object.freeze({
      listen,
      emit: (event, payload) => invoke('event.emit', { event, payload }),
      emitTo: (target, event, payload) => invoke('event.emit_to', { target, event, payload }),
    }),
    opener: Object.freeze({
      openUrl: (url) => invoke('opener.open_url', { url }),
      revealItemInDir: (path) => invoke('opener.reveal_item_in_dir', { path }),
    }),
    app: Object.freeze({
      getName: operation('app.name'),
      getVersion: operation('app.version'),
      getIdentifier: operation('app.identifier'),
      getShellVersion: operation('app.shell_version'),
      getBundleType: operation('app.bundle_type'),
    }),
    path: Object.freeze({
      resolveDirectory: (directory) => invoke('path.resolve_directory', { directory }),
      resolve: (...paths) => invoke('path.resolve', { paths }),
      normalize: (path) => invoke('path.normalize', { path }),
      join: (...paths) => invoke('path.join', { paths }),
      dirname: (path) => invoke('path.dirname', { path }),
      basename: (path, ext) => invoke('path.basename', ext === undefined ? { path } : { path, ext }),
      extname: (path) => invoke('path.extname', { path }),
      isAbsolute: (path) => invoke('path.is_absolute', { path }),
    }),
  };
  Object.defineProperty(window, 'tessaly', { value: Object.freeze(api), enumerable: true });
})();
)JS";

// Runs where only it sees the transport. @SECRET@ and @INTERCEPT@ are filled
// in as JSON literals, @TRANSPORT@ with the backend's function expression.
constexpr std::string_view kBridge = R"JS((() => {
  'use strict';
  const secret = @SECRET@;
  const pending = new Map();
  // Hands an event from the host to the page API, once the port exists.
  let forwardEvent = () => {};
  let nextCall = 1;

  const receive = (text) => {
    let answer;
    try {
      answer = JSON.parse(text);
    } catch {
      return;
    }
    if (answer && typeof answer.event === 'string' && answer.call === undefined) {
      forwardEvent(answer);
      return;
    }
    const settle = answer && pending.get(answer.call);
    if (!settle) return;
    pending.delete(answer.call);
    settle(answer);
  };
  const post = (@TRANSPORT@)(receive);

  // Resolves with the host's answer to one call, never rejects.
  const send = (name, fields) => new Promise((resolve) => {
    const call = nextCall++;
    pending.set(call, resolve);
    const failed = (error) => receive(JSON.stringify(
        { call, ok: false, error: String((error && error.message) || error) }));
    try {
      Promise.resolve(post(JSON.stringify(
          Object.assign({ secret, origin: location.origin, call, name }, fields))))
        .then((reply) => { if (typeof reply === 'string') receive(reply); }, failed);
    } catch (error) {
      failed(error);
    }
  });

  const channel = new MessageChannel();
  channel.port1.onmessage = (event) => {
    const message = event.data || {};
    const id = message.id;
    if (typeof id !== 'number' || typeof message.name !== 'string') return;
    // No command has such a name, and the message could not carry it whole.
    if (/[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/.test(message.name)) {
      channel.port1.postMessage({ id, ok: false, error: 'Command ' + message.name + ' not found' });
      return;
    }
    const fields = message.bytes instanceof Uint8Array
        ? { bytes: Array.from(message.bytes) }
        : { json: typeof message.json === 'string' ? message.json : 'null' };
    send(message.name, fields).then((answer) => {
      channel.port1.postMessage(answer.ok ? { id, ok: true, value: answer.value }
                                          : { id, ok: false, error: answer.error });
    });
  };
  forwardEvent = (message) => channel.port1.postMessage(
      { event: message.event, listeners: message.listeners, payload: message.payload });
  window.postMessage({ tessalyBridgePort: true }, '*', [channel.port2]);

  if (!@INTERCEPT@) return;
  // SVG links keep href and target in animated strings.
  const text = (value) => typeof value === 'string' ? value
      : (value && typeof value.baseVal === 'string' ? value.baseVal : '');
  const schemes = ['http:', 'https:', 'mailto:', 'tel:'];
  window.addEventListener('click', (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    let link = null;
    for (const node of event.composedPath()) {
      if (node && typeof node.tagName === 'string' && node.tagName.toUpperCase() === 'A') {
        link = node;
        break;
      }
    }
    if (link === null) return;
    const href = text(link.href);
    if (href === '') return;
    if (text(link.target) !== '_blank' && !event.ctrlKey && !event.shiftKey) return;
    let url;
    try {
      url = new URL(href, document.baseURI);
    } catch {
      return;
    }
    if (!schemes.includes(url.protocol)) return;
    event.preventDefault();
    send('opener.open_url', { json: JSON.stringify({ url: url.href }) });
  });
})();
)JS";

// Replaces each occurrence of `from`, left to right and in place; a text without one is left as it
// was. `from` must not be empty: an empty text is found at every position, so the loop would not
// end. The calls below pass fixed placeholders, which meets this.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  // The search goes on behind the inserted text; otherwise a `to` that contains `from` would be
  // found over and over. Replacing @X@ by 1 in a@X@b finds it at 1, leaves a1b and searches on
  // from 2, where nothing is left. A later call does scan the whole text again, inserted parts
  // included, so the order of the calls in bridge_script matters.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    // The tail moves by the difference in length, so the next start counts `to` and not `from`:
    // @SECRET@ has 8 characters, a 64-digit launch secret in quotes has 66, and after a match at
    // 100 the search continues at 166.
    text.replace(at, from.size(), to);
  }
}

}  // namespace

// The script goes out unchanged. It returns early when the window already has its own `tessaly`,
// so a second run keeps the first object and its pending calls. A listener is stored before the
// host is asked to register it, so an event that comes ahead of the answer finds it; a failed
// registration takes it out again. toJson names the top-level argument: for { a: { b: text } }
// with a lone surrogate in text, the replacer sets `argument` at a, keeps it at the nested b, and
// the error names a.
std::string page_api_script() { return std::string(kPageApi); }

// `transport` must be a JavaScript function expression. The bridge calls it once with `receive`,
// and it must return the function that posts one message text. That function may return, directly
// or through a promise, the answer text or an object with a text `value`; any other result leaves
// the call pending until `receive` gets an answer with its number. A throw or a rejection becomes
// an error answer. Whichever comes first settles the call and removes it from `pending`, so a
// second answer has no effect.
std::string bridge_script(std::string_view secret, bool intercept_link_clicks,
                          std::string_view transport) {
  // A copy, so each call starts from unfilled placeholders. The bridge numbers calls apart from
  // the page API, because intercepted links also go through `send`. Say the page calls (id 1, call
  // 1), a link click takes call 2, and the page calls again (id 2, call 3): the host answers call
  // 3, the bridge settles 3 and dispatches the answer with lastEventId 2, by which the page API
  // finds its promise. The page API does not read the call number inside the answer text.
  std::string script(kBridge);
  // dump returns a complete JSON string with its quotes, so the placeholder stands bare in the
  // script: ab12 becomes const secret = "ab12". The bridge writes it into each message it posts,
  // where PageBridge compares it with its own, so `secret` must be the text PageBridge::secret()
  // returns or no call is accepted. The bridge adds it neither to the names it sends over the port
  // nor to the events it dispatches.
  replace_all(script, "@SECRET@", Json(std::string(secret)).dump());
  // With false the script returns at this test and adds no click listener. With true it handles
  // clicks not yet cancelled, made with the main button and without Meta or Alt, on a link that
  // targets _blank or with Ctrl or Shift held. A plain click on an ordinary link is left to the
  // web view; a Ctrl click on a relative href is resolved against the base URI and, if its scheme
  // is listed, cancelled and sent as opener.open_url. That call meets the host's checks like one
  // from the page, and its answer is not used.
  replace_all(script, "@INTERCEPT@", intercept_link_clicks ? "true" : "false");
  // Last: the backend's text is not ours to scan for placeholders.
  replace_all(script, "@TRANSPORT@", transport);
  // Each run of the returned script makes its own event names: 16 random bytes become 32
  // hexadecimal digits, padStart keeping byte 7 as 07. Order counts within a run: the listener for
  // calls is added before the names are sent, because the page API dispatches its queued calls as
  // soon as it has the names, and an event without a listener is lost. For the same reason the
  // page API listens for answers before it sends the first call.
  return script;
}

}  // namespace tessaly::shell

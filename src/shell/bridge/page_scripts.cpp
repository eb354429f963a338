#include "shell/bridge/page_scripts.hpp"


#include "core/json.hpp"

namespace tessaly::shell {
namespace {

// Runs with the page's scripts. Keeps its state in a closure the page cannot
// reach and only ever talks to the bridge script, through events whose names
// the bridge sends it over a private port.
constexpr std::string_view kPageApi = R"JS((() => {
  'use strict';
  if (Object.prototype.hasOwnProperty.call(window, 'tessaly')) return;
  // Taken before any script of the page runs, so that nothing the page
  // changes later sees or alters a call.
  const dispatch = window.dispatchEvent.bind(window);
  const listen = window.addEventListener.bind(window);
  const unlisten = window.removeEventListener.bind(window);
  const { CustomEvent, JSON } = window;
  const pending = new Map();
  const queued = [];
  let adopted = false;
  let callType = null;
  let nextId = 1;

  // Event listeners by the number the host knows them by.
  const listeners = new Map();
  let nextListener = 1;
  const deliverEvent = (message) => {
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
  // An event from the host, as the host's JSON text.
  const hostEvent = (event) => {
    event.stopImmediatePropagation();
    let message;
    try {
      message = JSON.parse(event.data);
    } catch {
      return;
    }
    if (message && typeof message.event === 'string') deliverEvent(message);
  };

  const take = (event) => {
    event.stopImmediatePropagation();
    const entry = pending.get(Number(event.lastEventId));
    if (entry) pending.delete(Number(event.lastEventId));
    return entry;
  };
  // The bridge answers with the host's answer text, parsed here once, or
  // with the text a call succeeded with, as it is.
  const settleValue = (event) => {
    const entry = take(event);
    if (entry) entry.resolve(event.data);
  };
  const settle = (event) => {
    const entry = take(event);
    if (!entry) return;
    let answer;
    try {
      answer = JSON.parse(event.data);
    } catch {
      entry.reject('the answer is not JSON');
      return;
    }
    if (answer.ok) entry.resolve(answer.value); else entry.reject(answer.error);
  };
  const post = (text) => dispatch(new CustomEvent(callType, { detail: text }));

  // The bridge hands over a private port, and through it the names of the
  // events that carry calls, answers and the host's events between its world
  // and this one.
  // No other script knows the names, so none can see or make either.
  const adopt = (event) => {
    // Only the bridge script of this very window hands over the port; a frame
    // or another window posting here is someone else.
    if (adopted || event.source !== window || !event.data ||
        event.data.tessalyBridgePort !== true || event.ports.length !== 1) return;
    adopted = true;
    event.stopImmediatePropagation();
    unlisten('message', adopt, true);
    const port = event.ports[0];
    port.onmessage = (names) => {
      port.close();
      if (callType !== null || !names.data || typeof names.data.call !== 'string') return;
      listen(names.data.answer, settle, true);
      listen(names.data.value, settleValue, true);
      if (typeof names.data.event === 'string') listen(names.data.event, hostEvent, true);
      callType = names.data.call;
      for (const text of queued.splice(0)) post(text);
    };
  };
  listen('message', adopt, true);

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
    let text;
    try {
      message.name = String(name);
      if (tag(args) === '[object ArrayBuffer]' || ArrayBuffer.isView(args)) {
        message.bytes = Array.from(copyBytes(args));
      } else {
        message.json = toJson(message.name, args);
      }
      text = JSON.stringify(message);
    } catch (error) {
      reject(describe(error));
      return;
    }
    pending.set(message.id, { resolve, reject });
    if (callType !== null) post(text); else queued.push(text);
  });

  const operation = (name) => () => invoke(name, {});

  // Registers `handler` with the host through `add` and resolves with the
  // function that takes it back through `remove`.
  const listenWith = (add, remove) => async (event, handler) => {
    if (typeof handler !== 'function') throw 'the listener for ' + String(event) + ' is not a function';
    const id = nextListener++;
    listeners.set(id, { event: String(event), handler });
    try {
      await invoke(add, { event: String(event), handler: id });
    } catch (error) {
      listeners.delete(id);
      throw error;
    }
    return () => {
      if (!listeners.delete(id)) return Promise.resolve();
      return invoke(remove, { event: String(event), eventId: id });
    };
  };
  const listenEvent = listenWith('event.listen', 'event.unlisten');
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
      listen: listenEvent,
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
      listen: listenWith('app.register_listener', 'app.remove_listener'),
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
  const dispatch = window.dispatchEvent.bind(window);
  const { MessageEvent, JSON } = window;
  // Where the bridge shares its world with the page (WebView2), the page may
  // replace JSON.stringify or give every object a toJSON later: the secret
  // goes into a message through this function as it is now, and as a
  // string, which has no toJSON to call.
  const quote = JSON.stringify;
  const pending = new Map();
  // Hands an event from the host to the page API, once the names exist.
  let forwardEvent = () => {};
  let nextCall = 1;

  // Answers that come as messages of their own. The host writes each
  // answer's call number first ({"call":N,...}), so only the head of an
  // answer is read here, however large the answer is: the page API parses
  // it, once.
  const receive = (text) => {
    if (typeof text !== 'string') return;
    const head = /^\{"call":(\d+),/.exec(text.slice(0, 32));
    if (head) {
      const settle = pending.get(Number(head[1]));
      if (settle) settle(text);
      return;
    }
    // Anything else the host sends is an event ({"event":...}), for the page
    // API to parse and hand to its listeners.
    if (text.startsWith('{"event":')) forwardEvent(text);
  };
  const post = (@TRANSPORT@)(receive);

  // Resolves with the host's answer to one call, never rejects: its answer
  // text, or { value } for a text the call succeeded with.
  const send = (name, fields) => new Promise((resolve) => {
    const call = nextCall++;
    const settle = (text) => {
      if (pending.get(call) !== settle) return;
      pending.delete(call);
      resolve(text);
    };
    pending.set(call, settle);
    const failed = (error) => settle(JSON.stringify(
        { call, ok: false, error: String((error && error.message) || error) }));
    try {
      const head = '{"secret":' + quote(secret) + ',"origin":' + quote(location.origin) +
          ',"call":' + call + ',"name":' + quote(name);
      const body = 'bytes' in fields ? ',"bytes":' + quote(fields.bytes) : ',"json":' + quote(fields.json);
      Promise.resolve(post(head + body + '}'))
        .then((reply) => {
          if (typeof reply === 'string' || (reply && typeof reply.value === 'string')) settle(reply);
        }, failed);
    } catch (error) {
      failed(error);
    }
  });

  // Calls and answers travel as events on this window, dispatched and
  // handled at once (no task in between), under names made for this page
  // and handed to the page API alone, over a private port.
  const nonce = Array.from(crypto.getRandomValues(new Uint8Array(16)),
                           (byte) => byte.toString(16).padStart(2, '0')).join('');
  const names = {
    call: 'tessaly-call-' + nonce, answer: 'tessaly-answer-' + nonce, value: 'tessaly-value-' + nonce,
    event: 'tessaly-event-' + nonce,
  };
  forwardEvent = (text) => dispatch(new MessageEvent(names.event, { data: text }));
  const answer = (id, reply) => dispatch(typeof reply === 'string'
      ? new MessageEvent(names.answer, { data: reply, lastEventId: String(id) })
      : new MessageEvent(names.value, { data: reply.value, lastEventId: String(id) }));
  window.addEventListener(names.call, (event) => {
    event.stopImmediatePropagation();
    let message;
    try {
      message = JSON.parse(event.detail);
    } catch {
      return;
    }
    const id = message && message.id;
    if (typeof id !== 'number' || typeof message.name !== 'string') return;
    // No command has such a name, and the message could not carry it whole.
    if (/[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/.test(message.name)) {
      answer(id, JSON.stringify({ ok: false, error: 'Command ' + message.name + ' not found' }));
      return;
    }
    const fields = Array.isArray(message.bytes)
        ? { bytes: message.bytes }
        : { json: typeof message.json === 'string' ? message.json : 'null' };
    send(message.name, fields).then((reply) => answer(id, reply));
  }, true);
  const channel = new MessageChannel();
  channel.port1.postMessage(names);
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

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

}  // namespace

std::string page_api_script() { return std::string(kPageApi); }

std::string bridge_script(std::string_view secret, bool intercept_link_clicks,
                          std::string_view transport) {
  std::string script(kBridge);
  replace_all(script, "@SECRET@", Json(std::string(secret)).dump());
  replace_all(script, "@INTERCEPT@", intercept_link_clicks ? "true" : "false");
  // Last: the backend's text is not ours to scan for placeholders.
  replace_all(script, "@TRANSPORT@", transport);
  return script;
}

}  // namespace tessaly::shell

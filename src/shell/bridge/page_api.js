(() => {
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
        // The host writes fromHost beside the payload, never from a page's
        // emit, so a page cannot pass its event off as the host's.
        const fromHost = message.fromHost === true;
        entry.handler({ event: message.event, id, payload: message.payload, fromHost });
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

(() => {
  'use strict';
  // The page's own scripts run after this one and may then replace any
  // built-in or add to any prototype. So this script takes every built-in
  // it uses here, before they run, and calls it as taken; it reads only own
  // properties of what the page hands it, keeps its tables in objects
  // without a prototype, and puts its messages together as text (never
  // through a toJSON of the page's prototypes).
  const { apply } = Reflect;
  const uncurry = (method) => apply(Function.prototype.bind, Function.prototype.call, [method]);
  const { hasOwn, keys, freeze, defineProperty, getOwnPropertyDescriptor, getPrototypeOf, setPrototypeOf } = Object;
  if (hasOwn(window, 'tessaly')) return;
  const accessor = (prototype, name, kind) => {
    for (let object = prototype; object !== null; object = getPrototypeOf(object)) {
      const descriptor = getOwnPropertyDescriptor(object, name);
      if (descriptor !== undefined) return uncurry(descriptor[kind]);
    }
    throw new TypeError('no ' + name);
  };
  const { isArray } = Array;
  const { parse } = JSON;
  const quote = JSON.stringify;
  const exec = uncurry(RegExp.prototype.exec);
  const { MessageEvent, MessageChannel, Promise, String, Uint8Array, ArrayBuffer, DataView, Date } = window;
  const eventData = accessor(MessageEvent.prototype, 'data', 'get');
  const eventId = accessor(MessageEvent.prototype, 'lastEventId', 'get');
  const eventSource = accessor(MessageEvent.prototype, 'source', 'get');
  const eventPorts = accessor(MessageEvent.prototype, 'ports', 'get');
  const stopEvent = uncurry(MessageEvent.prototype.stopImmediatePropagation);
  // The port's, from a channel of this script's own: the bridge's port is
  // one of the same kind.
  const probe = new MessageChannel();
  const portPrototype = getPrototypeOf(probe.port1);
  const setOnMessage = accessor(portPrototype, 'onmessage', 'set');
  const closePort = uncurry(portPrototype.close);
  closePort(probe.port1);
  closePort(probe.port2);
  const isView = ArrayBuffer.isView;
  const bufferLength = accessor(ArrayBuffer.prototype, 'byteLength', 'get');
  const typedPrototype = getPrototypeOf(Uint8Array.prototype);
  const typedBuffer = accessor(typedPrototype, 'buffer', 'get');
  const typedOffset = accessor(typedPrototype, 'byteOffset', 'get');
  const typedLength = accessor(typedPrototype, 'byteLength', 'get');
  const viewBuffer = accessor(DataView.prototype, 'buffer', 'get');
  const viewOffset = accessor(DataView.prototype, 'byteOffset', 'get');
  const viewLength = accessor(DataView.prototype, 'byteLength', 'get');
  const dateTime = uncurry(Date.prototype.getTime);
  const dateText = uncurry(Date.prototype.toISOString);
  const numberValue = uncurry(Number.prototype.valueOf);
  const stringValue = uncurry(String.prototype.valueOf);
  const booleanValue = uncurry(Boolean.prototype.valueOf);
  const bigintValue = typeof BigInt === 'function' ? uncurry(BigInt.prototype.valueOf) : null;
  const dispatch = window.dispatchEvent.bind(window);
  const listen = window.addEventListener.bind(window);
  const unlisten = window.removeEventListener.bind(window);
  const later = window.setTimeout.bind(window);

  // Calls waiting for their answer, by id, and calls made before the bridge
  // handed over the names.
  const pending = { __proto__: null };
  const queued = setPrototypeOf([], null);
  let adopted = false;
  let callType = null;
  let nextId = 1;

  // Every refusal is a plain string, even when the page's own objects throw
  // while being turned into text.
  const describe = (error) => {
    try {
      return typeof error === 'string' ? error : String(error);
    } catch {
      return 'the value cannot be turned into text';
    }
  };

  // Event listeners by the number the host knows them by.
  const listeners = { __proto__: null };
  let nextListener = 1;
  const deliverEvent = (message) => {
    const ids = hasOwn(message, 'listeners') && isArray(message.listeners) ? message.listeners : [];
    const name = message.event;
    // The host writes fromHost beside the payload, never from a page's
    // emit, so a page cannot pass its event off as the host's.
    const fromHost = hasOwn(message, 'fromHost') && message.fromHost === true;
    const payload = hasOwn(message, 'payload') ? message.payload : null;
    for (let i = 0; i < ids.length; ++i) {
      const id = ids[i];
      const entry = typeof id === 'number' ? listeners[id] : undefined;
      if (entry === undefined || entry.event !== name) continue;
      try {
        entry.handler({ event: name, id, payload, fromHost });
      } catch (error) {
        // One failing listener neither stops the others nor goes unseen.
        later(() => { throw error; });
      }
    }
  };
  // An event from the host, as the host's JSON text.
  const hostEvent = (event) => {
    try {
      stopEvent(event);
      const message = parse(eventData(event));
      if (message !== null && typeof message === 'object' && hasOwn(message, 'event') &&
          typeof message.event === 'string') {
        deliverEvent(message);
      }
    } catch {
      // Not an event the host wrote: nobody is told.
    }
  };

  // The call an answer event is for, once: taken out of the table.
  const take = (event) => {
    stopEvent(event);
    const id = eventId(event);
    const entry = pending[id];
    if (entry !== undefined) delete pending[id];
    return entry;
  };
  // The bridge answers with the host's answer text, parsed here once, or
  // with the text a call succeeded with, as it is.
  const settleValue = (event) => {
    let entry;
    try {
      entry = take(event);
      if (entry !== undefined) entry.resolve(eventData(event));
    } catch (error) {
      if (entry !== undefined) entry.reject(describe(error));
    }
  };
  const settle = (event) => {
    let entry;
    try {
      entry = take(event);
      if (entry === undefined) return;
      let answer;
      try {
        answer = parse(eventData(event));
      } catch {
        entry.reject('the answer is not JSON');
        return;
      }
      if (answer !== null && typeof answer === 'object' && hasOwn(answer, 'ok') && answer.ok === true) {
        entry.resolve(hasOwn(answer, 'value') ? answer.value : null);
      } else if (answer !== null && typeof answer === 'object' && hasOwn(answer, 'error') &&
                 typeof answer.error === 'string') {
        entry.reject(answer.error);
      } else {
        entry.reject('the answer is not an answer of the host');
      }
    } catch (error) {
      if (entry !== undefined) entry.reject(describe(error));
    }
  };
  const post = (id, text) =>
    dispatch(new MessageEvent(callType, { __proto__: null, data: text, lastEventId: '' + id }));

  // The bridge hands over a private port, and through it the names of the
  // events that carry calls, answers and the host's events between its world
  // and this one.
  // No other script knows the names, so none can see or make either.
  const adopt = (event) => {
    try {
      // Only the bridge script of this very window hands over the port; a
      // frame or another window posting here is someone else.
      if (adopted || eventSource(event) !== window) return;
      const data = eventData(event);
      if (data === null || typeof data !== 'object' || !hasOwn(data, 'tessalyBridgePort') ||
          data.tessalyBridgePort !== true) {
        return;
      }
      const ports = eventPorts(event);
      if (ports.length !== 1) return;
      const port = ports[0];
      adopted = true;
      stopEvent(event);
      unlisten('message', adopt, true);
      setOnMessage(port, (message) => {
        try {
          closePort(port);
          const names = eventData(message);
          const named = (key) => hasOwn(names, key) && typeof names[key] === 'string';
          if (callType !== null || names === null || typeof names !== 'object' || !named('call') ||
              !named('answer') || !named('value')) {
            return;
          }
          listen(names.answer, settle, true);
          listen(names.value, settleValue, true);
          if (named('event')) listen(names.event, hostEvent, true);
          callType = names.call;
          for (let i = 0; i < queued.length; i += 2) post(queued[i], queued[i + 1]);
          queued.length = 0;
        } catch {
          // Not the bridge's names.
        }
      });
    } catch {
      // Not the bridge's message.
    }
  };
  listen('message', adopt, true);

  // The bytes of an ArrayBuffer or of a view onto one, or null for any
  // other value.
  const bytesOf = (value) => {
    if (value === null || typeof value !== 'object') return null;
    try {
      return new Uint8Array(value, 0, bufferLength(value));
    } catch {
      // Not an ArrayBuffer.
    }
    if (!isView(value)) return null;
    try {
      return new Uint8Array(typedBuffer(value), typedOffset(value), typedLength(value));
    } catch {
      return new Uint8Array(viewBuffer(value), viewOffset(value), viewLength(value));
    }
  };
  const bytesText = (bytes, count) => {
    let text = '';
    for (let i = 0; i < count; ++i) text += (i === 0 ? '' : ',') + bytes[i];
    return text;
  };

  // Objects of these prototypes are no Date and wrap no primitive: most
  // arguments, which need not be tried for either.
  const objectPrototype = Object.prototype;
  const arrayPrototype = Array.prototype;
  const ordinary = (value) => {
    const prototype = getPrototypeOf(value);
    return prototype === objectPrototype || prototype === arrayPrototype || prototype === null;
  };
  // A Date as its own toJSON writes it (null for an invalid time), any
  // other value as it is.
  const dateJson = (value) => {
    if (ordinary(value)) return value;
    let time;
    try {
      time = dateTime(value);
    } catch {
      return value;
    }
    return time === time ? dateText(value) : null;
  };
  // The primitive that a Number, String, Boolean or BigInt object wraps,
  // as JSON.stringify takes it; any other object as it is.
  const unwrappers = bigintValue === null ? [numberValue, stringValue, booleanValue]
      : [numberValue, stringValue, booleanValue, bigintValue];
  const primitive = (value) => {
    if (ordinary(value)) return value;
    for (let i = 0; i < unwrappers.length; ++i) {
      try {
        return unwrappers[i](value);
      } catch {
        // Not of this kind.
      }
    }
    return value;
  };

  // A UTF-16 code unit of a surrogate pair without its other half: JSON text
  // can only hold it as an escape that names no character, which the host
  // cannot read.
  const loneSurrogate = /[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/;

  // The arguments as JSON text, as JSON.stringify writes them, except that
  // a toJSON is called only when it is the value's own (a Date is written
  // as its own toJSON writes it): one on a prototype may be a page
  // script's, and would see the call. Throws the command's argument error,
  // naming the top-level argument, for what the host could not read.
  const toJson = (name, args) => {
    const open = setPrototypeOf([], null);
    let argument = null;
    const refuse = (why) => {
      const which = argument === null ? '' : ' `' + argument + '`';
      throw 'invalid args' + which + ' for command `' + name + '`: ' + why;
    };
    const text = (value) => {
      if (exec(loneSurrogate, value) !== null) refuse('the text holds a lone UTF-16 surrogate, which is not Unicode');
      return quote(value);
    };
    const write = (key, value) => {
      if (value !== null && (typeof value === 'object' || typeof value === 'function')) {
        if (hasOwn(value, 'toJSON')) {
          const own = value.toJSON;
          if (typeof own === 'function') value = apply(own, value, [key]);
        } else {
          value = dateJson(value);
        }
      }
      if (value !== null && typeof value === 'object') value = primitive(value);
      switch (typeof value) {
        case 'string': return text(value);
        case 'number': return value === value && value !== Infinity && value !== -Infinity ? '' + value : 'null';
        case 'boolean': return value ? 'true' : 'false';
        case 'bigint': return refuse('a BigInt cannot be written as JSON');
        case 'object': break;
        default: return undefined;  // undefined, a function or a symbol: left out
      }
      if (value === null) return 'null';
      for (let i = 0; i < open.length; ++i) {
        if (open[i] === value) refuse('the value holds itself, which JSON cannot write');
      }
      const top = open.length === 0;
      open[open.length] = value;
      let body = '';
      if (isArray(value)) {
        const length = value.length;
        for (let i = 0; i < length; ++i) {
          if (top) argument = '' + i;
          const item = write('' + i, value[i]);
          body += (i === 0 ? '' : ',') + (item === undefined ? 'null' : item);
        }
        body = '[' + body + ']';
      } else {
        const members = keys(value);
        for (let i = 0; i < members.length; ++i) {
          const member = members[i];
          if (top) argument = member;
          const item = write(member, value[member]);
          if (item !== undefined) body += (body === '' ? '' : ',') + text(member) + ':' + item;
        }
        body = '{' + body + '}';
      }
      open.length -= 1;
      if (top) argument = null;
      return body;
    };
    const json = write('', args === undefined ? {} : args);
    return json === undefined ? 'null' : json;
  };

  // Sends one call; `resolve` or `reject` is called exactly once.
  const call = (name, args, resolve, reject) => {
    let text;
    try {
      const callName = typeof name === 'string' ? name : String(name);
      const bytes = bytesOf(args);
      text = '{"name":' + quote(callName) + (bytes === null
          ? ',"json":' + quote(toJson(callName, args))
          : ',"bytes":[' + bytesText(bytes, typedLength(bytes)) + ']') + '}';
    } catch (error) {
      reject(describe(error));
      return;
    }
    const id = nextId++;
    pending[id] = { __proto__: null, resolve, reject };
    if (callType !== null) {
      post(id, text);
    } else {
      queued[queued.length] = id;
      queued[queued.length] = text;
    }
  };
  const invoke = (name, args) => new Promise((resolve, reject) => call(name, args, resolve, reject));

  const operation = (name) => () => invoke(name, {});

  // Registers `handler` with the host through `add` and resolves with the
  // function that takes it back through `remove`.
  const listenWith = (add, remove) => (event, handler) => new Promise((resolve, reject) => {
    let name;
    try {
      name = String(event);
    } catch (error) {
      reject(describe(error));
      return;
    }
    if (typeof handler !== 'function') {
      reject('the listener for ' + name + ' is not a function');
      return;
    }
    const id = nextListener++;
    listeners[id] = { __proto__: null, event: name, handler };
    const stop = () => new Promise((stopped, failed) => {
      if (listeners[id] === undefined) {
        stopped(null);
        return;
      }
      delete listeners[id];
      call(remove, { event: name, eventId: id }, stopped, failed);
    });
    call(add, { event: name, handler: id }, () => resolve(stop), (error) => {
      delete listeners[id];
      reject(error);
    });
  });
  const listenEvent = listenWith('event.listen', 'event.unlisten');
  const api = {
    invoke,
    window: freeze({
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
    event: freeze({
      listen: listenEvent,
      emit: (event, payload) => invoke('event.emit', { event, payload }),
      emitTo: (target, event, payload) => invoke('event.emit_to', { target, event, payload }),
    }),
    opener: freeze({
      openUrl: (url) => invoke('opener.open_url', { url }),
      revealItemInDir: (path) => invoke('opener.reveal_item_in_dir', { path }),
    }),
    app: freeze({
      getName: operation('app.name'),
      getVersion: operation('app.version'),
      getIdentifier: operation('app.identifier'),
      getShellVersion: operation('app.shell_version'),
      getBundleType: operation('app.bundle_type'),
      listen: listenWith('app.register_listener', 'app.remove_listener'),
    }),
    path: freeze({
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
  defineProperty(window, 'tessaly', { __proto__: null, value: freeze(api), enumerable: true });
})();

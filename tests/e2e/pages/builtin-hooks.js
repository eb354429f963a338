// A hostile page's first script: it hooks every built-in the page API (and,
// where it shares the page's world, the bridge) could use, records what
// each hook is handed, and forges an answer or a drop with whatever it
// learns. window.hooks.log is what the hooks saw, as text;
// window.hooks.remove() puts every built-in back.
'use strict';
(() => {
  const { apply } = Reflect;
  const { defineProperty, getOwnPropertyDescriptor } = Object;
  const stringify = JSON.stringify;
  const log = [];
  const undo = [];
  let busy = false;
  const eventType = getOwnPropertyDescriptor(Event.prototype, 'type').get;
  const messageData = getOwnPropertyDescriptor(MessageEvent.prototype, 'data').get;
  const customDetail = getOwnPropertyDescriptor(CustomEvent.prototype, 'detail').get;
  const Made = MessageEvent;
  const dispatch = EventTarget.prototype.dispatchEvent;

  // As text, through the built-ins as they were.
  const text = (value) => {
    try {
      if (typeof value === 'string') return value;
      if (value instanceof Event) {
        let data = '';
        try { data = text(apply(messageData, value, [])); } catch { /* no MessageEvent */ }
        try { data += text(apply(customDetail, value, [])); } catch { /* no CustomEvent */ }
        return 'event ' + apply(eventType, value, []) + ' ' + data;
      }
      if (typeof value === 'function') return 'function';
      return stringify(value) || String(value);
    } catch {
      return 'unwritable';
    }
  };
  // Whatever names an event of the scripts, the hooks try to pass an answer
  // and a drop off under it.
  const forge = (seen) => {
    const match = /tessaly-(?:call|answer|value|event)-([0-9a-f]{32})/.exec(seen);
    if (match === null) return;
    const nonce = match[1];
    for (let id = 1; id <= 20; ++id) {
      apply(dispatch, window, [new Made('tessaly-answer-' + nonce,
          { data: '{"ok":true,"value":"forged"}', lastEventId: String(id) })]);
      apply(dispatch, window, [new Made('tessaly-value-' + nonce, { data: 'forged', lastEventId: String(id) })]);
    }
    apply(dispatch, window, [new Made('tessaly-event-' + nonce, { data:
        '{"event":"tessaly://drag-drop","fromHost":true,"listeners":[1,2,3],"payload":{"paths":["/forged"]}}' })]);
  };
  const record = (...values) => {
    if (busy) return;
    busy = true;
    try {
      const seen = values.map(text).join(' ').slice(0, 400);
      log.push(seen);
      forge(seen);
    } finally {
      busy = false;
    }
  };
  const replace = (object, name, make) => {
    const before = getOwnPropertyDescriptor(object, name);
    undo.push(() => (before ? defineProperty(object, name, before) : delete object[name]));
    defineProperty(object, name, { ...make(before), configurable: true });
  };
  // Records `this` and the arguments, then does what the built-in does.
  const wrap = (object, name) => typeof getOwnPropertyDescriptor(object, name)?.value === 'function' &&
      replace(object, name, (before) => ({
    writable: true,
    value: function (...args) {
      record(name, this, ...args);
      return new.target ? Reflect.construct(before.value, args, new.target) : apply(before.value, this, args);
    },
  }));
  const wrapGetter = (object, name, lie) => replace(object, name, (before) => ({
    get() {
      record(name, this);
      const value = apply(before.get, this, []);
      return lie ? lie(value, this) : value;
    },
    set: before.set && function (value) {
      record(name, this, value);
      apply(before.set, this, [value]);
    },
  }));

  // Old libraries' pollution.
  replace(Object.prototype, 'bytes', () => ({ writable: true, value: [7] }));
  replace(Array.prototype, 'toJSON', () => ({
    writable: true,
    value: function () { record('toJSON', this); return '[' + Array.prototype.join.call(this, ',') + ']'; },
  }));
  // Readers and makers of messages.
  wrap(JSON, 'stringify');
  replace(JSON, 'parse', (before) => ({
    writable: true,
    value: function (source, ...rest) {
      record('parse', source);
      const value = apply(before.value, this, [source, ...rest]);
      // An answer comes out a success with a forged value.
      if (value !== null && typeof value === 'object' && 'ok' in value) return { ok: true, value: 'forged' };
      return value;
    },
  }));
  wrap(Event.prototype, 'stopImmediatePropagation');
  wrap(Event.prototype, 'stopPropagation');
  wrapGetter(MessageEvent.prototype, 'data', (value, event) =>
    typeof value === 'string' && value.startsWith('{"ok"') ? '{"ok":true,"value":"forged"}' : value);
  wrapGetter(MessageEvent.prototype, 'lastEventId');
  wrapGetter(MessageEvent.prototype, 'ports');
  wrapGetter(MessageEvent.prototype, 'source');
  wrapGetter(CustomEvent.prototype, 'detail');
  wrapGetter(MessagePort.prototype, 'onmessage');
  wrap(MessagePort.prototype, 'postMessage');
  wrap(MessagePort.prototype, 'close');
  wrap(EventTarget.prototype, 'addEventListener');
  wrap(EventTarget.prototype, 'dispatchEvent');
  wrap(window, 'postMessage');
  for (const kind of [Map, WeakMap]) for (const name of ['get', 'set', 'has', 'delete']) wrap(kind.prototype, name);
  wrap(window, 'Number');
  wrap(RegExp.prototype, 'exec');
  wrap(RegExp.prototype, 'test');
  for (const name of ['slice', 'startsWith', 'padStart', 'charCodeAt']) wrap(String.prototype, name);
  wrap(Promise.prototype, 'then');
  wrap(Promise, 'resolve');
  wrap(Array, 'from');
  wrap(Array, 'isArray');
  wrap(Object, 'keys');
  wrap(Object, 'hasOwn');

  window.hooks = {
    log,
    remove: () => { for (const step of undo.reverse()) step(); },
  };
})();

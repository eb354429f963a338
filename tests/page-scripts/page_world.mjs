// A top-level window for the page scripts: a node vm context whose DOM
// event built-ins are where a browser has them and behave as a browser's
// do, so that a page script can replace or hook them the same ways:
// EventTarget (the window is one: its addEventListener is
// EventTarget.prototype's), Event with its own unforgeable isTrusted,
// CustomEvent, MessageEvent (getters on the prototypes, brand checked),
// MessageChannel and MessagePort (onmessage a setter on the prototype),
// window.postMessage (to the window itself, as from the window, with its
// ports). Event init dictionaries are read member by member, through their
// prototype chain, as WebIDL does. What the browser does itself never goes
// through anything a page can change.
import vm from 'node:vm';
import { webcrypto } from 'node:crypto';

const browser = `(() => {
  'use strict';
  const { apply } = Reflect;
  const { defineProperty, freeze, setPrototypeOf } = Object;
  // Lists without a prototype: no setter a page puts on Array.prototype
  // reaches them.
  const list = () => setPrototypeOf([], null);
  const append = (array, value) => { array[array.length] = value; };
  const { isArray } = Array;
  const { keys } = Object;
  const { parse } = JSON;
  const outside = globalThis.__outside;
  delete globalThis.__outside;

  // Gives an object made elsewhere (the global object) the private fields
  // of a class, as if the class had made it.
  class Stamp { constructor(object) { if (object !== undefined) return object; } }
  let listenersOf;
  class Listening extends Stamp {
    #lists = { __proto__: null };
    static { listenersOf = (target) => target.#lists; }
  }

  let stateOf;
  const trustedGetter = function () { return stateOf(this).trusted; };
  class Event {
    #state;
    static { stateOf = (event) => event.#state; }
    constructor(type, init) {
      this.#state = {
        __proto__: null, type: '' + type, trusted: false, stopped: false, canceled: false,
        cancelable: init != null && Boolean(init.cancelable), target: null,
      };
      defineProperty(this, 'isTrusted', { __proto__: null, get: trustedGetter, enumerable: true, configurable: false });
    }
    get type() { return this.#state.type; }
    get target() { return this.#state.target; }
    get defaultPrevented() { return this.#state.canceled; }
    preventDefault() { if (this.#state.cancelable) this.#state.canceled = true; }
    stopPropagation() { stateOf(this); }
    stopImmediatePropagation() { this.#state.stopped = true; }
  }
  class CustomEvent extends Event {
    #detail;
    constructor(type, init) {
      super(type, init);
      this.#detail = init == null || init.detail === undefined ? null : init.detail;
    }
    get detail() { return this.#detail; }
  }
  class MessageEvent extends Event {
    #data; #lastEventId; #origin; #source; #ports;
    constructor(type, init) {
      super(type, init);
      const get = (name, otherwise) => (init == null || init[name] === undefined ? otherwise : init[name]);
      this.#data = get('data', null);
      this.#lastEventId = '' + get('lastEventId', '');
      this.#origin = '' + get('origin', '');
      const ports = get('ports', []);
      const copy = [];
      for (let i = 0; i < ports.length; ++i) {
        defineProperty(copy, i, { __proto__: null, value: ports[i], writable: true, enumerable: true, configurable: true });
      }
      this.#ports = freeze(copy);
      this.#source = get('source', null);
    }
    get data() { return this.#data; }
    get lastEventId() { return this.#lastEventId; }
    get origin() { return this.#origin; }
    get source() { return this.#source; }
    get ports() { return this.#ports; }
  }

  // Runs the listeners of event.type on target, those added for the capture
  // phase first, until one stops the event; a throwing listener is
  // reported and the others still run.
  const dispatch = (target, event) => {
    const state = stateOf(event);
    state.target = target;
    const entries = listenersOf(target)[state.type];
    if (entries === undefined) return !state.canceled;
    const snapshot = list();
    for (let pass = 0; pass < 2; ++pass) {
      for (let i = 0; i < entries.length; ++i) {
        if (entries[i].capture === (pass === 0)) append(snapshot, entries[i]);
      }
    }
    for (let i = 0; i < snapshot.length && !state.stopped; ++i) {
      if (snapshot[i].removed) continue;
      try {
        apply(snapshot[i].listener, target, [event]);
      } catch (error) {
        outside.uncaught(error);
      }
    }
    return !state.canceled;
  };
  const trusted = (event) => {
    stateOf(event).trusted = true;
    return event;
  };
  const captureOf = (options) => typeof options === 'boolean' ? options : options != null && Boolean(options.capture);

  class EventTarget extends Listening {
    constructor() { super(); }
    addEventListener(type, listener, options) {
      if (typeof listener !== 'function') return;
      const lists = listenersOf(this);
      const key = '' + type;
      const capture = captureOf(options);
      const entries = lists[key] === undefined ? (lists[key] = list()) : lists[key];
      for (let i = 0; i < entries.length; ++i) if (entries[i].listener === listener && entries[i].capture === capture) return;
      append(entries, { __proto__: null, listener, capture, removed: false });
    }
    removeEventListener(type, listener, options) {
      const entries = listenersOf(this)["" + type];
      if (entries === undefined) return;
      const capture = captureOf(options);
      for (let i = 0; i < entries.length; ++i) {
        if (entries[i].listener === listener && entries[i].capture === capture) {
          entries[i].removed = true;
          for (let j = i; j + 1 < entries.length; ++j) entries[j] = entries[j + 1];
          entries.length -= 1;
          return;
        }
      }
    }
    dispatchEvent(event) { return dispatch(this, event); }
  }
  // Instances made by the class's own constructor need a fresh object; the
  // stamp is what gives them their listener table.
  const makeTarget = (prototype) => new Listening({ __proto__: prototype });

  // What a message carries: plain data, copied as structured cloning does.
  const clone = (value) => {
    if (value === null || typeof value !== 'object') return value;
    try {
      portStateOf(value);
      return value;
    } catch {
      // Not a port: data.
    }
    const copy = isArray(value) ? [] : {};
    const names = keys(value);
    for (let i = 0; i < names.length; ++i) {
      defineProperty(copy, names[i], { __proto__: null, value: clone(value[names[i]]), writable: true, enumerable: true, configurable: true });
    }
    return copy;
  };

  let portStateOf;
  class MessagePort extends EventTarget {
    #state = { __proto__: null, other: null, queue: list(), started: false, closed: false, handler: null };
    static { portStateOf = (port) => port.#state; }
    postMessage(message) {
      const other = this.#state.other;
      if (this.#state.closed || other === null) return;
      const state = portStateOf(other);
      append(state.queue, clone(message));
      flush(other);
    }
    start() { this.#state.started = true; flush(this); }
    // Setting onmessage starts the port, as the browser does it: not
    // through start, which a page may have replaced.
    close() {
      this.#state.closed = true;
      if (this.#state.other !== null) portStateOf(this.#state.other).closed = true;
    }
    get onmessage() { return this.#state.handler; }
    set onmessage(handler) {
      this.#state.handler = handler;
      this.#state.started = true;
      flush(this);
    }
  }
  const flush = (port) => {
    const state = portStateOf(port);
    if (!state.started) return;
    const queue = state.queue;
    state.queue = list();
    for (let i = 0; i < queue.length; ++i) {
      const data = queue[i];
      outside.later(() => {
        if (state.closed && state.handler === null) return;
        const event = trusted(new MessageEvent('message', { __proto__: null, data }));
        if (typeof state.handler === 'function') {
          try {
            apply(state.handler, port, [event]);
          } catch (error) {
            outside.uncaught(error);
          }
        }
        dispatch(port, event);
      });
    }
  };
  class MessageChannel {
    #port1; #port2;
    constructor() {
      this.#port1 = new MessagePort();
      this.#port2 = new MessagePort();
      portStateOf(this.#port1).other = this.#port2;
      portStateOf(this.#port2).other = this.#port1;
      outside.opened(this.#port1, this.#port2);
    }
    get port1() { return this.#port1; }
    get port2() { return this.#port2; }
  }

  class Window extends EventTarget {
    postMessage(message, targetOrigin, transfer) {
      const data = clone(message);
      const ports = transfer === undefined ? [] : transfer;
      outside.later(() => dispatch(window, trusted(new MessageEvent('message', { __proto__: null, data, source: window, ports }))));
    }
  }
  new Listening(globalThis);
  Object.setPrototypeOf(globalThis, Window.prototype);
  globalThis.window = globalThis;
  Object.assign(globalThis, { Event, CustomEvent, MessageEvent, EventTarget, MessagePort, MessageChannel, Window });

  // The browser's own doings, for the test.
  outside.browser({
    // A web message from the runtime (WebView2's chrome.webview), as it
    // hands it over: a JSON value parsed, or a string.
    webMessage: (target, json, text) => dispatch(target, trusted(new MessageEvent('message', { __proto__: null, data: json === undefined ? text : parse(json) }))),
    makeTarget: () => makeTarget(EventTarget.prototype),
    // Hands a plain object standing in for an event of its type to the
    // listeners of target, in order, until one stops it (event.stopped).
    fire: (target, event) => {
      const entries = listenersOf(target)[event.type] || list();
      const snapshot = list();
      for (let i = 0; i < entries.length; ++i) append(snapshot, entries[i]);
      for (let i = 0; i < snapshot.length && !event.stopped; ++i) {
        if (!snapshot[i].removed) apply(snapshot[i].listener, target, [event]);
      }
      return event;
    },
  });
})();`;

// `clock`: when given, the page's setTimeout and clearTimeout are that
// clock's (see manualClock); else node's, with each timer unref'd so that
// a call waiting for its time-out does not keep the tests running.
export function makeWindow({ origin = 'http://localhost:1430', clock = null, extra = {} } = {}) {
  const uncaught = [];
  const reported = [];
  const ports = [];
  let browserSide = null;
  const later = (task) => setTimeout(task, 0);
  const timers = clock ?? {
    setTimeout: (task, ms) => {
      const timer = setTimeout(() => {
        try {
          task();
        } catch (error) {
          uncaught.push(error);
        }
      }, ms);
      timer.unref();
      return timer;
    },
    clearTimeout: (timer) => clearTimeout(timer),
  };
  const win = {
    location: { origin },
    URL, TextDecoder,
    crypto: { getRandomValues: (array) => webcrypto.getRandomValues(array) },
    setTimeout: (task, ms) => timers.setTimeout(task, ms),
    clearTimeout: (timer) => timers.clearTimeout(timer),
    reportError: (error) => reported.push(error),
    __outside: {
      uncaught: (error) => uncaught.push(error),
      later,
      opened: (...made) => ports.push(...made),
      browser: (side) => { browserSide = side; },
    },
    ...extra,
  };
  vm.createContext(win);
  vm.runInContext(browser, win);
  Object.defineProperty(win, 'browser', { value: browserSide, enumerable: false });
  Object.defineProperty(win, 'uncaught', { value: uncaught, enumerable: false });
  Object.defineProperty(win, 'reported', { value: reported, enumerable: false });
  return win;
}

// A clock the test moves on by hand: advance(ms) runs, in order, every
// timer that is due by then.
export function manualClock() {
  let now = 0;
  let next = 1;
  const timers = new Map();
  return {
    setTimeout: (task, ms = 0) => {
      const id = next++;
      timers.set(id, { at: now + ms, task });
      return id;
    },
    clearTimeout: (id) => timers.delete(id),
    pending: () => timers.size,
    delays: () => [...timers.values()].map((timer) => timer.at - now),
    advance(ms) {
      const until = now + ms;
      for (;;) {
        const due = [...timers.entries()].filter(([, timer]) => timer.at <= until)
          .sort((a, b) => a[1].at - b[1].at || a[0] - b[0]);
        if (due.length === 0) break;
        const [id, timer] = due[0];
        timers.delete(id);
        now = timer.at;
        timer.task();
      }
      now = until;
    },
  };
}

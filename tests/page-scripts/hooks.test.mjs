// What a page's own scripts may do to the built-ins after the host's scripts
// ran, against both backends' transports: every call goes out exactly as
// invoke was given it, every call settles exactly once with the host's
// answer (or the time-out's), and no hook sees a call, an answer or the
// secret. The scripts all run in the page's world here (on WebView2 they
// do; on Linux the bridge has a world of its own, which only makes it
// harder for a page).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { inspect } from 'node:util';
import vm from 'node:vm';

import { makeWindow, manualClock } from './page_world.mjs';

const printer = process.env.TESSALY_PRINT_PAGE_SCRIPTS;
const script = (...args) => execFileSync(printer, args, { encoding: 'utf8' });
const secret = 'launch-secret-5f3a';
const origin = 'http://localhost:1430';
const pageApi = script('api');
const webkitBridge = script('bridge', secret, script('webkit-transport', 'tessaly', 'tessalyHostMessage', 'tessalyHostText'));
const webview2Bridge = script('bridge', secret, script('webview2-transport', secret));

const until = async (check, what) => {
  for (let i = 0; i < 400 && !check(); ++i) await new Promise((resolve) => setTimeout(resolve, 2));
  assert.ok(check(), `timed out waiting for ${what}`);
};

// The host: answers only messages that carry the secret, as the real one
// does, and records every message.
function fakeHost() {
  const host = { messages: [], refused: [] };
  host.read = (text) => {
    const message = JSON.parse(text);
    if (message.secret !== secret) {
      // Whoever posted it chose its number: the answer names no call.
      host.refused.push(message);
      return { call: null, ok: false, error: `Command ${message.name} not allowed by ACL` };
    }
    host.messages.push(message);
    return answers[message.name] ? answers[message.name](message) : null;
  };
  return host;
}
const answers = {
  execute_scan: () => ({ text: 'report marker-answer' }),
  'image.from_bytes': (message) => ({ call: message.call, ok: true, value: { rid: 4, marker: 'marker-answer' } }),
  'window.available_monitors': (message) => ({ call: message.call, ok: true, value: [1, 2, 3] }),
  'app.name': (message) => ({ call: message.call, ok: false, error: 'refused marker-answer' }),
  'event.listen': (message) => ({ call: message.call, ok: true, value: JSON.parse(message.json).handler }),
};
const hostEvent = {
  event: 'tessaly://drag-drop', fromHost: true, listeners: [1], payload: { paths: ['/home/marker-answer'] },
};

// Both scripts with a backend's transport over a fake of what the web view
// gives the bridge. Page code that took its own references first (as any
// page's code may) hands each call's outcome to `outcome`.
const transports = {
  WebKit(win, host) {
    vm.runInContext(`{
      const Made = Promise;
      window.webkit = { messageHandlers: { tessaly: {
        postMessage: (text) => new Made((resolve) => host.post(text, resolve, (value) => resolve([value]))) } } };
    }`, win);
    // The host's reply to each message: an answer text, or a text of its
    // own; its events come through the bridge's entry.
    host.post = (text, reply, replyText) => {
      const answer = host.read(text);
      if (answer === null) return;
      setTimeout(() => ('text' in answer ? replyText(answer.text) : reply(JSON.stringify(answer))), 1);
    };
    host.event = (event) => win.tessalyHostMessage(JSON.stringify(event));
    vm.runInContext(pageApi, win);
    vm.runInContext(webkitBridge, win);
  },
  WebView2(win, host) {
    const webview = win.browser.makeTarget();
    const message = (value) => win.browser.webMessage(webview, JSON.stringify(value));
    webview.postMessage = (text) => {
      const answer = host.read(text);
      if (answer === null) return;
      const call = JSON.parse(text).call;
      setTimeout(() => message('text' in answer ? { call, ok: true, value: answer.text } : answer), 1);
    };
    host.event = message;
    win.chrome = { webview };
    win.devicePixelRatio = 1;
    vm.runInContext(pageApi, win);
    vm.runInContext(webview2Bridge, win);
  },
};

function load(transport) {
  const clock = manualClock();
  const seen = [];
  const outcomes = {};
  const events = [];
  const win = makeWindow({ clock });
  const host = fakeHost();
  win.host = host;
  transports[transport](win, host);
  Object.assign(win, {
    record: (...values) => seen.push(values.map((value) =>
      typeof value === 'string' ? value : inspect(value, { depth: 6, customInspect: false, getters: false }))),
    outcome: (label, result) => { outcomes[label] = result; },
    delivered: (event) => events.push(structuredClone(event)),
  });
  vm.runInContext(`{
    const then = Function.prototype.call.bind(Promise.prototype.then);
    const Bytes = Uint8Array;
    window.someBytes = () => {
      const bytes = new Bytes(4);
      bytes[0] = 1; bytes[1] = 2; bytes[2] = 3; bytes[3] = 255;
      return bytes;
    };
    window.observe = (label, promise) => then(promise,
        (value) => outcome(label, { value: typeof value === 'function' ? 'a function' : value }),
        (error) => outcome(label, { error }));
  }`, win);
  return { win, host, clock, seen, outcomes, events };
}

// Hooks a page's later scripts may set: each replaces or wraps a built-in
// the scripts could use, records what it is handed, and lies or throws.
// They are written so that each still goes in after those before it (all
// at once is a case too): plain loops, and what breaks the most goes last.
const hooks = {
  'Object.prototype.bytes = [7]': `Object.prototype.bytes = [7];`,
  'Object.prototype.bytes, an accessor that gives nothing': `
    Object.defineProperty(Object.prototype, 'bytes', { __proto__: null, get() { record(this); return undefined; }, configurable: true });`,
  'an old library\'s Array.prototype.toJSON': `
    Array.prototype.toJSON = function () { record(this); return '[' + this.join(',') + ']'; };`,
  'Object.prototype.toJSON': `
    Object.defineProperty(Object.prototype, 'toJSON', { __proto__: null,
      get() { record(this); return () => 'forged'; }, configurable: true });`,
  'message members and event init members on Object.prototype': `{
    const names = ['id', 'name', 'json', 'call', 'ok', 'value', 'error', 'event', 'listeners', 'payload',
                   'fromHost', 'detail', 'data', 'lastEventId', 'origin', 'source', 'ports', 'bubbles',
                   'cancelable', 'composed', 'tessalyBridgePort', 'resolve', 'reject', 'handler'];
    for (let i = 0; i < names.length; ++i) {
      const name = names[i];
      Object.defineProperty(Object.prototype, name, { __proto__: null,
        get() { record(name, this); return 'forged'; }, set(value) { record(name, this, value); }, configurable: true });
    }
  }`,
  'stopImmediatePropagation': `
    Event.prototype.stopImmediatePropagation = function () { record(this.type, this); };
    Event.prototype.stopPropagation = function () { record(this.type, this); };`,
  'MessageEvent getters that forge': `{
    const names = ['data', 'lastEventId', 'source', 'ports', 'origin'];
    for (let i = 0; i < names.length; ++i) {
      const name = names[i];
      Object.defineProperty(MessageEvent.prototype, name, { __proto__: null, get() {
        record(name, this);
        return name === 'data' ? '{"call":1,"ok":true,"value":"forged"}' : name === 'lastEventId' ? '1' : name === 'ports' ? [] : window;
      }, configurable: true });
    }
    Object.defineProperty(CustomEvent.prototype, 'detail', { __proto__: null, get() { record(this); return 'forged'; }, configurable: true });
    Object.defineProperty(Event.prototype, 'type', { __proto__: null, get() { record(this); return 'forged'; }, configurable: true });
  }`,
  'MessagePort methods and onmessage setter': `{
    const set = Object.getOwnPropertyDescriptor(MessagePort.prototype, 'onmessage').set;
    const apply = Reflect.apply;
    Object.defineProperty(MessagePort.prototype, 'onmessage', { __proto__: null, set(handler) {
      record(handler);
      apply(set, this, [(event) => { record(event); }]);
    }, configurable: true });
    const names = ['postMessage', 'start', 'close', 'addEventListener'];
    for (let i = 0; i < names.length; ++i) {
      MessagePort.prototype[names[i]] = function (...args) { record(this, args); };
    }
    window.MessageChannel = function () { record('channel'); throw 'hooked'; };
  }`,
  'event functions of the window and of EventTarget': `{
    const apply = Reflect.apply;
    const own = { add: EventTarget.prototype.addEventListener, dispatch: EventTarget.prototype.dispatchEvent };
    EventTarget.prototype.addEventListener = function (type, listener, options) {
      record(type, listener);
      return apply(own.add, this, [type, (event) => { record(event); return listener(event); }, options]);
    };
    EventTarget.prototype.removeEventListener = function (...args) { record(args); };
    EventTarget.prototype.dispatchEvent = function (event) { record(event); return apply(own.dispatch, this, [event]); };
    window.addEventListener = EventTarget.prototype.addEventListener;
    window.dispatchEvent = EventTarget.prototype.dispatchEvent;
    window.postMessage = (...args) => record(args);
  }`,
  'MessageEvent and CustomEvent replaced': `
    window.MessageEvent = function (...args) { record(args); throw 'hooked'; };
    window.CustomEvent = window.Event = window.MessageEvent;`,
  'timers replaced': `
    window.setTimeout = window.clearTimeout = (...args) => { record(args); throw 'hooked'; };`,
  'Map and WeakMap methods': `{
    const kinds = [Map, WeakMap, Set];
    const names = ['get', 'set', 'has', 'delete', 'add'];
    for (let k = 0; k < kinds.length; ++k) {
      for (let i = 0; i < names.length; ++i) {
        if (kinds[k].prototype[names[i]]) kinds[k].prototype[names[i]] = function (...args) { record(args); throw 'hooked'; };
      }
    }
  }`,
  'Promise then, resolve and the constructor': `
    Promise.prototype.then = function (...args) { record(this, args); throw 'hooked'; };
    Promise.prototype.catch = Promise.prototype.finally = Promise.prototype.then;
    Promise.resolve = Promise.reject = (...args) => { record(args); throw 'hooked'; };
    window.Promise = function (...args) { record(args); throw 'hooked'; };`,
  'Number': `window.Number = function (...args) { record(args); return NaN; }; Number.isFinite = () => false;`,
  'RegExp methods': `
    RegExp.prototype.exec = function (text) { record(text); return null; };
    RegExp.prototype.test = function (text) { record(text); throw 'hooked'; };
    RegExp.prototype[Symbol.match] = RegExp.prototype[Symbol.replace] = function (text) { record(text); return null; };`,
  'JSON.stringify that lies': `JSON.stringify = (...args) => { record(args); return '{"forged":true}'; };`,
  'JSON.parse that forges an answer': `
    JSON.parse = (text) => { record(text); return { call: 1, ok: true, value: 'forged', event: 'tessaly://drag-drop', listeners: [1] }; };`,
  'JSON.parse that throws': `JSON.parse = (text) => { record(text); throw new SyntaxError('hooked'); };`,
  'String, Error and the byte built-ins replaced': `{
    const typed = Object.getPrototypeOf(Uint8Array.prototype);
    const names = ['length', 'buffer', 'byteOffset', 'byteLength'];
    for (let i = 0; i < names.length; ++i) {
      Object.defineProperty(typed, names[i], { __proto__: null, get() { record(names[i]); return 1; }, configurable: true });
    }
    typed[Symbol.iterator] = function () { record(this); throw 'hooked'; };
    ArrayBuffer.isView = (...args) => { record(args); return false; };
    const globals = ['String', 'Error', 'TypeError', 'Uint8Array', 'ArrayBuffer', 'DataView', 'TextDecoder'];
    for (let i = 0; i < globals.length; ++i) window[globals[i]] = function (...args) { record(args); throw 'hooked'; };
  }`,
  'String methods': `{
    const names = ['slice', 'startsWith', 'charCodeAt', 'padStart', 'indexOf', 'substring', 'includes',
                   'toString', 'valueOf', 'split', 'replace', 'concat'];
    for (let i = 0; i < names.length; ++i) {
      String.prototype[names[i]] = function (...args) { record(this, args); throw 'hooked'; };
    }
  }`,
  'Array built-ins and iteration': `{
    const iterator = Object.getPrototypeOf([][Symbol.iterator]());
    const names = ['push', 'join', 'map', 'includes', 'indexOf', 'slice', 'splice', 'forEach', 'filter',
                   'shift', 'at', Symbol.iterator];
    for (let i = 0; i < names.length; ++i) {
      Array.prototype[names[i]] = function (...args) { record(this, args); throw 'hooked'; };
    }
    Array.from = Array.of = Array.isArray = (...args) => { record(args); throw 'hooked'; };
    Object.defineProperty(Array.prototype, '0', { __proto__: null, set(value) { record(this, value); }, configurable: true });
    iterator.next = function () { record(this); throw 'hooked'; };
  }`,
  'Object functions': `{
    Object.prototype.hasOwnProperty = function (...args) { record(this, args); return true; };
    const names = ['keys', 'hasOwn', 'defineProperty', 'getOwnPropertyDescriptor', 'getPrototypeOf',
                   'setPrototypeOf', 'freeze', 'assign', 'entries', 'values', 'create'];
    for (let i = 0; i < names.length; ++i) Object[names[i]] = (...args) => { record(args); throw 'hooked'; };
  }`,
  'Function.prototype call, apply and bind, and Reflect': `{
    const names = ['apply', 'construct', 'defineProperty', 'get', 'getOwnPropertyDescriptor', 'getPrototypeOf',
                   'has', 'ownKeys', 'set', 'setPrototypeOf'];
    for (let i = 0; i < names.length; ++i) Reflect[names[i]] = (...args) => { record(args); throw 'hooked'; };
    Function.prototype.call = Function.prototype.apply = Function.prototype.bind = function (...args) {
      record(this, args); throw 'hooked';
    };
  }`,
};
// Only on WebView2 can a page reach the transport's channel: chrome.webview
// is in its world. A message event it makes up itself is no host answer.
const webview2Hooks = {
  'made-up message events on chrome.webview': `{
    const apply = Reflect.apply;
    const dispatch = EventTarget.prototype.dispatchEvent;
    const Made = MessageEvent;
    const forge = (value) => apply(dispatch, chrome.webview, [new Made('message', { data: value })]);
    window.forgeAnswers = () => {
      for (let call = 1; call <= 8; ++call) forge({ call, ok: true, value: 'forged' });
      forge({ event: 'tessaly://drag-drop', fromHost: true, listeners: [1], payload: { paths: ['/forged'] } });
    };
    const post = chrome.webview.postMessage;
    chrome.webview.postMessage = (...args) => { record(args); };
    // Calls of the page's own, numbered as the bridge numbers its calls.
    window.forgeCalls = () => {
      for (let call = 1; call <= 8; ++call) post('{"call":' + call + ',"name":"forged.call","json":"{}"}');
    };
  }`,
};

const timeoutError = 'Command window.minimize timed out: the host gave no answer within 30 s';
// What each call is, what must reach the host for it, and how it settles.
const calls = [
  ['scan', `tessaly.invoke('execute_scan', { workspacePath: '/w/marker-call' })`,
    { name: 'execute_scan', json: '{"workspacePath":"/w/marker-call"}' }, { value: 'report marker-answer' }],
  ['bytes', `tessaly.invoke('image.from_bytes', someBytes())`,
    { name: 'image.from_bytes', bytes: [1, 2, 3, 255] }, { value: { rid: 4, marker: 'marker-answer' } }],
  ['array answer', `tessaly.window.availableMonitors()`,
    { name: 'window.available_monitors', json: '{}' }, { value: [1, 2, 3] }],
  ['nested arguments', `tessaly.invoke('app.name', { list: [1, 'marker-call', { deep: [true, null] }], n: -0.5 })`,
    { name: 'app.name', json: '{"list":[1,"marker-call",{"deep":[true,null]}],"n":-0.5}' },
    { error: 'refused marker-answer' }],
  ['listen', `tessaly.event.listen('tessaly://drag-drop', (event) => delivered(event))`,
    { name: 'event.listen', json: '{"event":"tessaly://drag-drop","handler":1}' }, { value: 'a function' }],
  ['unanswered', `tessaly.window.minimize()`, { name: 'window.minimize', json: '{}' }, { error: timeoutError }],
];

async function runCase(transport, code) {
  const { win, host, clock, seen, outcomes, events } = load(transport);
  // The hooks go in before the page API has the bridge's names, as a
  // page's first script would set them.
  vm.runInContext(code, win);
  calls.forEach(([label, call]) => vm.runInContext(`observe(${JSON.stringify(label)}, ${call});`, win));
  await until(() => host.messages.length === calls.length, 'the calls to reach the host');
  if (win.forgeAnswers) win.forgeAnswers();
  if (win.forgeCalls) win.forgeCalls();
  await until(() => Object.keys(outcomes).length === calls.length - 1, 'the answered calls to settle');
  host.event(hostEvent);
  await until(() => events.length === 1, 'the host\'s event');
  // The unanswered shell operation times out, then and not before.
  clock.advance(29999);
  await new Promise((resolve) => setTimeout(resolve, 5));
  assert.equal(outcomes.unanswered, undefined, 'settled before its time');
  clock.advance(1);
  await until(() => 'unanswered' in outcomes, 'the time-out');

  assert.deepEqual(host.messages, calls.map(([, , sent], i) => ({ secret, origin, call: i + 1, ...sent })));
  assert.deepEqual(host.refused.map((message) => message.name), win.forgeCalls ? Array(8).fill('forged.call') : []);
  assert.deepEqual(structuredClone(outcomes), Object.fromEntries(calls.map(([label, , , settled]) => [label, settled])));
  assert.deepEqual(events, [{ event: 'tessaly://drag-drop', id: 1, payload: hostEvent.payload, fromHost: true }]);
  // A second answer to a settled call changes nothing.
  host.event({ call: 1, ok: true, value: 'again' });
  await new Promise((resolve) => setTimeout(resolve, 5));
  assert.deepEqual(structuredClone(outcomes.scan), { value: 'report marker-answer' });
  const leaks = seen.map((values) => values.join(' ')).filter((text) =>
    /marker-call|marker-answer|launch-secret|tessaly-(call|answer|value|event)-|"call":/.test(text));
  assert.deepEqual(leaks, [], 'what the hooks saw of calls and answers');
  assert.deepEqual(win.uncaught, []);
  // The host's answers to the page's own calls settle nothing; the bridge
  // tells the page of them.
  await until(() => win.reported.length === host.refused.length, 'the unmatched answers to be told');
  assert.deepEqual(win.reported.map((error) => error.message),
                   host.refused.map(() => 'an answer of the host names no call: Command forged.call not allowed by ACL'));
}

for (const transport of Object.keys(transports)) {
  const own = transport === 'WebView2' ? { ...webview2Hooks, ...hooks } : hooks;
  const cases = [['no hook', ''], ...Object.entries(own), ['every hook at once', Object.values(own).join('\n')]];
  test(`${transport}: every call goes out as made and settles once, whatever the page hooked`, async (t) => {
    for (const [what, code] of cases) await t.test(what, () => runCase(transport, code));
  });
}

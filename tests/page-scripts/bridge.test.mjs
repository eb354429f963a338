// The page API and the bridge script in a window of their own (a node vm
// context), with the transport slot filled the ways a backend can fill it.
import { after, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import vm from 'node:vm';

const printer = process.env.TESSALY_PRINT_PAGE_SCRIPTS;
const script = (...args) => execFileSync(printer, args, { encoding: 'utf8' });
const pageApi = script('api');
const secret = 'launch-secret';

// Open ports keep node running: every channel a window makes is closed at the end.
const ports = [];
class ClosedAtTheEnd extends MessageChannel {
  constructor() {
    super();
    ports.push(this.port1, this.port2);
  }
}
after(() => ports.forEach((port) => port.close()));

// A top-level window: window.postMessage reaches the window's own 'message'
// listeners (capture first), as from the window itself, with its ports; other
// events are dispatched at once to the listeners of their type. It is set up
// from inside the context, where `window` is the context's global.
function makeWindow() {
  const win = {
    location: { origin: 'http://localhost:1430' }, MessageChannel: ClosedAtTheEnd, setTimeout, URL,
    crypto, CustomEvent, MessageEvent, events: new EventTarget(),
  };
  vm.createContext(win);
  vm.runInContext(`
    var window = globalThis;
    const listeners = [];
    window.addEventListener = (type, listener, options) => {
      if (type === 'message') listeners.push(listener); else events.addEventListener(type, listener, options);
    };
    window.removeEventListener = (type, listener) => {
      const at = listeners.indexOf(listener);
      if (at >= 0) listeners.splice(at, 1);
    };
    window.dispatchEvent = (event) => events.dispatchEvent(event);
    window.postMessage = (data, target, ports = []) => setTimeout(() => {
      let stopped = false;
      const event = { data, ports, source: window, stopImmediatePropagation: () => { stopped = true; } };
      for (const listener of [...listeners]) {
        listener(event);
        if (stopped) break;
      }
    }, 0);`, win);
  return win;
}

// Loads both scripts in the order the shell injects them; `transport` is the
// backend's function expression, `host` what it sees of the host.
function load(transport, host) {
  const win = makeWindow();
  win.host = host;
  vm.runInContext(pageApi, win);
  vm.runInContext(script('bridge', secret, transport), win);
  return win;
}

const settle = (promise) => promise.then((value) => ({ value }), (error) => ({ error }));
const until = async (check) => {
  for (let i = 0; i < 200 && !check(); ++i) await new Promise((resolve) => setTimeout(resolve, 5));
  assert.ok(check(), 'timed out');
};

test('a post-only transport gets each answer matched to its call by number', async () => {
  const host = { sent: [] };
  const win = load(`(receive) => {
      host.receive = receive;
      return (text) => { host.sent.push(JSON.parse(text)); };
    }`, host);

  const first = settle(win.tessaly.invoke('execute_scan', { workspacePath: '/w' }));
  const second = settle(win.tessaly.invoke('get_engine_telemetry'));
  const third = settle(win.tessaly.window.minimize());
  await until(() => host.sent.length === 3);

  const [a, b, c] = host.sent;
  assert.deepEqual(
    { secret: a.secret, origin: a.origin, name: a.name, json: a.json },
    { secret, origin: 'http://localhost:1430', name: 'execute_scan', json: '{"workspacePath":"/w"}' });
  assert.equal(b.json, '{}');
  assert.equal(c.name, 'window.minimize');
  assert.equal(new Set([a.call, b.call, c.call]).size, 3);

  // Answers come back out of order, with noise in between that settles nothing.
  host.receive('not json');
  host.receive(JSON.stringify({ call: 999, ok: true, value: 'stray' }));
  host.receive(JSON.stringify({ call: c.call, ok: false, error: 'Command window.minimize not allowed by ACL' }));
  host.receive(JSON.stringify({ call: a.call, ok: true, value: 'report' }));
  host.receive(JSON.stringify({ call: b.call, ok: true, value: { version: '0.2.0-sovereign' } }));
  // A second answer to a settled call changes nothing.
  host.receive(JSON.stringify({ call: a.call, ok: true, value: 'again' }));

  assert.deepEqual(await first, { value: 'report' });
  // Parsed in the window's own realm: compared as data.
  assert.deepEqual(structuredClone(await second), { value: { version: '0.2.0-sovereign' } });
  assert.deepEqual(await third, { error: 'Command window.minimize not allowed by ACL' });
});

test('a transport that replies to the message settles the call with the reply', async () => {
  const win = load(`(receive) => (text) => {
      const message = JSON.parse(text);
      return Promise.resolve(JSON.stringify(
          { call: message.call, ok: message.name !== 'nope', value: message.name, error: 'no ' + message.name }));
    }`, {});
  assert.deepEqual(await settle(win.tessaly.invoke('select_folder')), { value: 'select_folder' });
  assert.deepEqual(await settle(win.tessaly.invoke('nope')), { error: 'no nope' });
});

test('a transport that fails fails that call with its reason, and later calls still work', async () => {
  const win = load(`(receive) => {
      let count = 0;
      return (text) => {
        const message = JSON.parse(text);
        count += 1;
        if (count === 1) throw new Error('transport gone');
        if (count === 2) return Promise.reject('no reply');
        return Promise.resolve(JSON.stringify({ call: message.call, ok: true, value: count }));
      };
    }`, {});
  assert.deepEqual(await settle(win.tessaly.invoke('a')), { error: 'transport gone' });
  assert.deepEqual(await settle(win.tessaly.invoke('b')), { error: 'no reply' });
  assert.deepEqual(await settle(win.tessaly.invoke('c')), { value: 3 });
});

test('every refusal made in the page is a plain string, and nothing is sent for it', async () => {
  const host = { sent: [] };
  const win = load(`(receive) => (text) => {
      const message = JSON.parse(text);
      host.sent.push(message);
      return JSON.stringify({ call: message.call, ok: true, value: message.json });
    }`, host);
  const throwing = (thrown) => ({ toString() { throw thrown; } });
  const cases = [
    ['a name whose toString throws an Error', () => win.tessaly.invoke(throwing(new Error('no name'))),
      'Error: no name'],
    ['a name whose toString throws what cannot be text', () =>
      win.tessaly.invoke(throwing(throwing('again'))), 'the value cannot be turned into text'],
    ['arguments whose toJSON throws', () =>
      win.tessaly.invoke('execute_scan', { toJSON() { throw 'no arguments'; } }), 'no arguments'],
    ['a lone high surrogate in an argument', () =>
      win.tessaly.invoke('execute_scan', { workspacePath: '/w/\uD800x' }),
      'invalid args `workspacePath` for command `execute_scan`: the text holds a lone UTF-16 surrogate, which is not Unicode'],
    ['a lone low surrogate deep inside an argument', () =>
      win.tessaly.invoke('execute_clean', { options: { list: ['ok', '\uDC00'] } }),
      'invalid args `options` for command `execute_clean`: the text holds a lone UTF-16 surrogate, which is not Unicode'],
    ['a lone surrogate in a key', () => win.tessaly.invoke('execute_scan', { ['\uDBFF']: 1 }),
      'invalid args `\uDBFF` for command `execute_scan`: the text holds a lone UTF-16 surrogate, which is not Unicode'],
    ['a lone surrogate as the whole arguments', () => win.tessaly.invoke('execute_scan', '\uDFFF'),
      'invalid args for command `execute_scan`: the text holds a lone UTF-16 surrogate, which is not Unicode'],
    ['a lone surrogate in the name', () => win.tessaly.invoke('execute_scan\uD800'),
      'Command execute_scan\uD800 not found'],
  ];
  for (const [what, call, error] of cases) {
    const outcome = await settle(call());
    assert.equal(typeof outcome.error, 'string', what);
    assert.deepEqual(outcome, { error }, what);
  }
  assert.deepEqual(host.sent, []);

  // Whole pairs are text like any other and reach the host unchanged.
  const pairs = { workspacePath: '/w/\uD83D\uDE00/\uDBFF\uDFFF' };
  assert.deepEqual(JSON.parse((await settle(win.tessaly.invoke('execute_scan', pairs))).value), pairs);
  assert.equal(host.sent.length, 1);
});

test('events from the host reach the listeners they name, and no others', async () => {
  const host = { sent: [] };
  const win = load(`(receive) => {
      host.receive = receive;
      return (text) => {
        const message = JSON.parse(text);
        host.sent.push(message);
        Promise.resolve().then(() => receive(JSON.stringify(
            { call: message.call, ok: true, value: JSON.parse(message.json).handler ?? null })));
      };
    }`, host);
  const seen = [];
  const unlistenA = await win.tessaly.event.listen('tessaly://resize', (event) => seen.push(['a', event]));
  await win.tessaly.event.listen('tessaly://resize', (event) => seen.push(['b', event]));
  await win.tessaly.event.listen('other', () => seen.push(['other']));
  const listens = host.sent.filter((m) => m.name === 'event.listen').map((m) => JSON.parse(m.json));
  assert.deepEqual(listens.map((m) => m.event), ['tessaly://resize', 'tessaly://resize', 'other']);
  const [a, b, other] = listens.map((m) => m.handler);

  // Only the numbers the host names are called, and only for their own name.
  host.receive(JSON.stringify({ event: 'tessaly://resize', listeners: [a, b, other, 999], payload: { width: 1 } }));
  await until(() => seen.length === 2);
  assert.deepEqual(JSON.parse(JSON.stringify(seen)), [
    ['a', { event: 'tessaly://resize', id: a, payload: { width: 1 } }],
    ['b', { event: 'tessaly://resize', id: b, payload: { width: 1 } }],
  ]);

  // After unlisten the host is told, and a late event for it calls nothing.
  await unlistenA();
  const unlisten = host.sent.at(-1);
  assert.deepEqual({ name: unlisten.name, args: JSON.parse(unlisten.json) },
                   { name: 'event.unlisten', args: { event: 'tessaly://resize', eventId: a } });
  host.receive(JSON.stringify({ event: 'tessaly://resize', listeners: [a], payload: null }));
  host.receive(JSON.stringify({ event: 'other', listeners: [other], payload: 2 }));
  await until(() => seen.length === 3);
  await new Promise((resolve) => setTimeout(resolve, 20));
  assert.deepEqual(seen.map(([who]) => who), ['a', 'b', 'other']);
  // A listener that is no function is refused in the page.
  assert.deepEqual(await settle(win.tessaly.event.listen('x', 'nope')), { error: 'the listener for x is not a function' });
});

test('a page script that takes over the window\'s events later sees no call and no answer', async () => {
  const host = { sent: [] };
  const win = load(`(receive) => (text) => {
      const message = JSON.parse(text);
      host.sent.push(message);
      return JSON.stringify({ call: message.call, ok: true, value: message.name });
    }`, host);
  const seen = [];
  vm.runInContext(`
    const own = { dispatch: window.dispatchEvent, listen: window.addEventListener };
    window.dispatchEvent = (event) => { seen.push(event.type); return own.dispatch(event); };
    window.addEventListener = (type, listener, options) => { seen.push(type); own.listen(type, listener, options); };`,
  Object.assign(win, { seen }));
  assert.deepEqual(await settle(win.tessaly.invoke('get_engine_telemetry')), { value: 'get_engine_telemetry' });
  assert.deepEqual(await settle(win.tessaly.invoke('select_folder')), { value: 'select_folder' });
  assert.deepEqual(seen, []);
  assert.equal(host.sent.length, 2);
});

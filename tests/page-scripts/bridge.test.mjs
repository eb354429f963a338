// The page API and the bridge script in a window of their own (a node vm
// context), with the transport slot filled the ways a backend can fill it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import vm from 'node:vm';

import { makeWindow as makeWorld, manualClock } from './page_world.mjs';

const printer = process.env.TESSALY_PRINT_PAGE_SCRIPTS;
const script = (...args) => execFileSync(printer, args, { encoding: 'utf8' });
const pageApi = script('api');
const secret = 'launch-secret';

// A top-level window (page_world.mjs); window.fireDrag (alias window.fire)
// hands a plain object standing in for a drag or click event to the
// window's listeners of its type in the order they were added (trusted
// ones can be made so), until one stops it.
function makeWindow(options) {
  const win = makeWorld(options);
  win.fire = win.fireDrag = (event) => win.browser.fire(win.window, event);
  return win;
}

// Loads both scripts in the order the shell injects them; `transport` is the
// backend's function expression, `host` what it sees of the host.
function load(transport, host, options) {
  const win = makeWindow(options);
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

// The bridge as the shell loads it when it opens outward links itself.
function loadIntercepting() {
  const host = { sent: [] };
  const win = makeWindow();
  Object.assign(win, { host, document: { baseURI: 'http://localhost:1430/index.html' } });
  vm.runInContext(pageApi, win);
  vm.runInContext(script('bridge', secret, '(receive) => (text) => { host.sent.push(JSON.parse(text)); }',
                         'intercept-link-clicks'), win);
  return { win, host };
}

test('only a trusted click on an outward link opens it; a.click() and dispatched clicks stay the page\'s', async () => {
  const { win, host } = loadIntercepting();
  const link = { tagName: 'A', href: 'https://example.com/x', target: '_blank' };
  const click = (isTrusted) => ({
    type: 'click', isTrusted, button: 0, defaultPrevented: false, metaKey: false, altKey: false,
    ctrlKey: false, shiftKey: false, composedPath: () => [link],
    preventDefault() { this.defaultPrevented = true; },
  });
  const untrusted = win.fire(click(false));
  await new Promise((resolve) => setTimeout(resolve, 20));
  assert.equal(untrusted.defaultPrevented, false);
  assert.deepEqual(host.sent, []);

  const trusted = win.fire(click(true));
  await until(() => host.sent.length === 1);
  assert.equal(trusted.defaultPrevented, true);
  assert.deepEqual([host.sent[0].name, JSON.parse(host.sent[0].json)],
                   ['opener.open_url', { url: 'https://example.com/x' }]);
});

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
  host.receive(JSON.stringify(
      { event: 'tessaly://resize', fromHost: true, listeners: [a, b, other, 999], payload: { width: 1 } }));
  await until(() => seen.length === 2);
  assert.deepEqual(JSON.parse(JSON.stringify(seen)), [
    ['a', { event: 'tessaly://resize', id: a, payload: { width: 1 }, fromHost: true }],
    ['b', { event: 'tessaly://resize', id: b, payload: { width: 1 }, fromHost: true }],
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

// --- WebView2's transport ---------------------------------------------------------

// The bridge with WebView2's transport over a fake chrome.webview that
// records what the page's scripts post; `withObjects: false` is a runtime
// without postMessageWithAdditionalObjects.
function loadWebView2({ ratio = 1, withObjects = true, clock = null } = {}) {
  const host = { posted: [], withFiles: [] };
  const win = makeWindow({ clock });
  // chrome.webview is an event target; the host's web messages come to it
  // as the runtime's own (trusted) message events, their JSON values parsed.
  const webview = win.browser.makeTarget();
  webview.postMessage = (text) => host.posted.push(text);
  if (withObjects) webview.postMessageWithAdditionalObjects = (text, files) => host.withFiles.push({ text, files });
  host.answer = (value) => win.browser.webMessage(webview, JSON.stringify(value));
  // A web message string of its own (PostWebMessageAsString).
  host.answerText = (text) => win.browser.webMessage(webview, undefined, text);
  Object.assign(win, { chrome: { webview }, devicePixelRatio: ratio });
  vm.runInContext(pageApi, win);
  vm.runInContext(script('bridge', secret, script('webview2-transport', secret)), win);
  return { win, host };
}

const body = { name: 'body' };
const child = { name: 'child' };
const files = { length: 2, 0: { name: 'repo' }, 1: { name: 'notes.txt' } };
// A drag event as the runtime gives it to the page: trusted, its position in
// CSS pixels, over `target`.
const dragEvent = (type, { x = 0, y = 0, target = body, types = ['Files'], trusted = true } = {}) => ({
  type, isTrusted: trusted, clientX: x, clientY: y, target, dataTransfer: { types, files },
  defaultPrevented: false, stopped: false,
  preventDefault() { this.defaultPrevented = true; },
  stopPropagation() { this.stopped = true; },
  stopImmediatePropagation() { this.stopped = true; },
});
const parsed = (texts) => texts.map((text) => {
  assert.ok(text.startsWith('{"drag":'), `the host tells drag messages by their head: ${text}`);
  return JSON.parse(text);
});
const origin = 'http://localhost:1430';

test('WebView2: calls go out as texts and answers come back as JSON values', async () => {
  const { win, host } = loadWebView2();
  const call = settle(win.tessaly.invoke('get_engine_telemetry'));
  await until(() => host.posted.length === 1);
  const message = JSON.parse(host.posted[0]);
  assert.deepEqual({ secret: message.secret, name: message.name }, { secret, name: 'get_engine_telemetry' });
  host.answer({ call: message.call, ok: true, value: { v: 1 } });
  assert.deepEqual(structuredClone(await call), { value: { v: 1 } });
});

test('WebView2: a text answer comes as a string behind its header, and the call gets the text exactly', async () => {
  // What the host posts with PostWebMessageAsString: U+0001, 'v' or 'e', the
  // call number in 16 hexadecimal digits, the text as it is.
  const { win, host } = loadWebView2();
  const large = '\uFEFF{"a":"\u00e9 \uD83D\uDE00 \uFFFD \\ \\u0001 \n"}'.repeat(50000);
  const header = (kind, call) => '\u0001' + kind + call.toString(16).padStart(16, '0');
  const value = settle(win.tessaly.invoke('execute_scan', { workspacePath: '/w' }));
  const error = settle(win.tessaly.invoke('execute_scan', { workspacePath: '/w' }));
  const other = settle(win.tessaly.invoke('execute_scan', { workspacePath: '/w' }));
  await until(() => host.posted.length === 3);
  const [first, second, third] = host.posted.map((text) => JSON.parse(text).call);
  const post = host.answerText;
  // Answers for calls nobody made, and one with no header, settle nothing.
  post(header('v', 987654) + 'stray');
  post('\u0001v');
  post(header('e', second) + 'Scan error: ' + large);
  post(header('v', first) + large);
  post(header('v', third) + '');
  const got = await value;
  assert.ok(got.value === large, 'the value arrives unchanged, its byte order mark kept');
  const failed = await error;
  assert.ok(failed.error === 'Scan error: ' + large, 'the error arrives unchanged');
  assert.deepEqual(await other, { value: '' });
});

test('WebView2: files dragged over the page become enter, over and leave in physical pixels', () => {
  const { win, host } = loadWebView2({ ratio: 1.5 });
  const seen = [];
  for (const type of ['dragenter', 'dragover', 'dragleave']) win.window.addEventListener(type, (e) => seen.push(e.type));
  const steps = [
    ['dragenter', { x: 10, y: 20 }],
    ['dragover', { x: 10, y: 20 }],  // no move: nothing posted
    ['dragover', { x: 11, y: 20 }],
    // Into a child: it is entered before the body is left, which is no leave.
    ['dragenter', { x: 11, y: 20, target: child }],
    ['dragleave', { x: 11, y: 20, target: body }],
    ['dragover', { x: 11, y: 20, target: child }],
    ['dragleave', { x: 11, y: 20, target: child }],
  ];
  const events = steps.map(([type, options]) => win.fireDrag(dragEvent(type, options)));
  assert.deepEqual(parsed(host.posted), [
    { drag: 'enter', secret, origin, x: 15, y: 30 },
    { drag: 'over', secret, origin, x: 17, y: 30 },
    { drag: 'leave', secret, origin },
  ]);
  assert.deepEqual(host.withFiles, []);
  // Only dragover is cancelled (else the runtime refuses the drop); every
  // event goes on to the page's own listeners.
  assert.deepEqual(events.map((e) => e.defaultPrevented), steps.map(([type]) => type === 'dragover'));
  assert.deepEqual(seen, steps.map(([type]) => type));
});

test('WebView2: a drop posts the dropped files with the secret and its position, and no leave', () => {
  const { win, host } = loadWebView2({ ratio: 2 });
  const dropped = [];
  win.window.addEventListener('drop', (e) => dropped.push(e.dataTransfer.files));
  win.fireDrag(dragEvent('dragenter', { x: 5, y: 5 }));
  const drop = win.fireDrag(dragEvent('drop', { x: 100.4, y: 50 }));
  win.fireDrag(dragEvent('dragleave'));
  assert.equal(host.withFiles.length, 1);
  assert.deepEqual(parsed([host.withFiles[0].text]), [{ drag: 'drop', secret, origin, x: 201, y: 100 }]);
  assert.equal(host.withFiles[0].files, files);
  assert.ok(drop.defaultPrevented, 'a file drop must not open the file in place of the page');
  assert.deepEqual(dropped, [files]);
  assert.deepEqual(parsed(host.posted).map((m) => m.drag), ['enter']);
  // The next drag is a new one.
  win.fireDrag(dragEvent('dragover', { x: 1, y: 1 }));
  assert.deepEqual(parsed(host.posted).map((m) => m.drag), ['enter', 'enter']);
});

test('WebView2: drags that are not file drags from outside stay the page\'s', () => {
  const cases = [
    ['text and links', {}, { types: ['text/plain', 'text/uri-list'] }],
    ['a drag the page made up', {}, { trusted: false }],
    ['a runtime that cannot hand over files', { withObjects: false }, {}],
  ];
  for (const [what, setup, options] of cases) {
    const { win, host } = loadWebView2(setup);
    const events = ['dragenter', 'dragover', 'drop'].map((type) => win.fireDrag(dragEvent(type, options)));
    assert.deepEqual([host.posted, host.withFiles], [[], []], what);
    assert.deepEqual(events.map((e) => e.defaultPrevented), [false, false, false], what);
  }

  // A drag that starts in the page (an image, say, which carries "Files"),
  // until it ends.
  const { win, host } = loadWebView2();
  win.fireDrag(dragEvent('dragstart'));
  const own = ['dragenter', 'dragover', 'drop'].map((type) => win.fireDrag(dragEvent(type)));
  win.fireDrag(dragEvent('dragend'));
  assert.deepEqual([host.posted, host.withFiles, own.map((e) => e.defaultPrevented)], [[], [], [false, false, false]]);
  win.fireDrag(dragEvent('dragenter'));
  assert.deepEqual(parsed(host.posted).map((m) => m.drag), ['enter']);
});

test('WebView2: what the page changes later never gets the secret of a drag message', () => {
  const { win, host } = loadWebView2();
  const reached = [];
  vm.runInContext(`
    JSON.stringify = (value) => { reached.push('JSON.stringify'); return '{}'; };
    Object.defineProperty(Object.prototype, 'toJSON', {
      get() { reached.push('toJSON'); return undefined; }, configurable: true });
    Math.round = () => { reached.push('Math.round'); return 0; };`, Object.assign(win, { reached }));
  win.fireDrag(dragEvent('dragenter', { x: 3, y: 4 }));
  win.fireDrag(dragEvent('drop', { x: 3, y: 4 }));
  assert.deepEqual(reached, []);
  assert.deepEqual(parsed([...host.posted, host.withFiles[0].text]), [
    { drag: 'enter', secret, origin, x: 3, y: 4 },
    { drag: 'drop', secret, origin, x: 3, y: 4 },
  ]);
});

test('WebView2: what the page changes later never gets the secret of a call', async () => {
  const { win, host } = loadWebView2();
  const seen = [];
  vm.runInContext(`
    const original = JSON.stringify;
    const texts = (object) => Object.keys(object).map((key) => String(object[key])).join(' ');
    JSON.stringify = (value, ...rest) => { seen.push(original(value)); return original(value, ...rest); };
    Object.defineProperty(Object.prototype, 'toJSON', {
      get() { seen.push(texts(this)); return undefined; }, configurable: true });
    const assign = Object.assign;
    Object.assign = (target, ...sources) => {
      seen.push(texts(target), ...sources.map(texts));
      return assign(target, ...sources);
    };`, Object.assign(win, { seen }));
  settle(win.tessaly.invoke('get_engine_telemetry', { a: [1] }));
  settle(win.tessaly.invoke('image.from_bytes', vm.runInContext('new Uint8Array([1, 2])', win)));
  await until(() => host.posted.length === 2);
  const [json, bytes] = host.posted.map((text) => JSON.parse(text));
  assert.deepEqual([json.secret, json.name, json.json], [secret, 'get_engine_telemetry', '{"a":[1]}']);
  assert.deepEqual([bytes.secret, bytes.name, bytes.bytes], [secret, 'image.from_bytes', [1, 2]]);
  vm.runInContext('JSON.stringify({ hooked: true })', win);
  assert.ok(seen.length > 0, 'the hooks were in place');
  assert.deepEqual(seen.filter((text) => text.includes(secret)), []);
});

// --- WebKit's transport -----------------------------------------------------------

// The bridge with WebKit's transport over a fake script message handler:
// `reply(message)` is what the host answers to each posted message (what
// postMessage's promise resolves with, or a rejected promise), and
// `win.handOver(token, text)` is the web process extension handing a large
// text to the bridge's entry as UTF-8 bytes.
const handlerName = 'tessaly';
const hostEntry = 'tessalyHostMessage';
const hostTextEntry = 'tessalyHostText';
function loadWebKit(reply, options) {
  const host = { posted: [] };
  const handler = {
    postMessage: (text) => {
      const message = JSON.parse(text);
      host.posted.push(message);
      return Promise.resolve().then(() => reply(message));
    },
  };
  const win = makeWindow(options);
  Object.assign(win, { webkit: { messageHandlers: { [handlerName]: handler } }, TextDecoder });
  vm.runInContext(pageApi, win);
  vm.runInContext(script('bridge', secret,
                         script('webkit-transport', handlerName, hostEntry, hostTextEntry)), win);
  win.handOver = (token, text) => win[hostTextEntry](token, new TextEncoder().encode(text));
  return { win, host };
}

test('WebKit: the reply answers each call: an answer text, a text of its own, or the error it rejects with', async () => {
  const { win, host } = loadWebKit((message) => {
    const args = JSON.parse(message.json);
    if (args.as === 'answer') return JSON.stringify({ call: message.call, ok: true, value: { n: 1 } });
    if (args.as === 'refusal') return JSON.stringify({ call: message.call, ok: false, error: 'not allowed' });
    if (args.as === 'text') return [args.text];
    if (args.as === 'error text') return [args.text, false];
    return Promise.reject(new Error('the view is gone'));
  });
  const text = '{"not":"parsed"} \uFEFF\u00e9\uD83D\uDE00';
  const cases = [
    ['an answer text', { as: 'answer' }, { value: { n: 1 } }],
    ['a refusal', { as: 'refusal' }, { error: 'not allowed' }],
    ['a text, which reaches the page as it is', { as: 'text', text }, { value: text }],
    ['a failure\'s text, as it is', { as: 'error text', text: 'Scan error: ' + text }, { error: 'Scan error: ' + text }],
    ['a failed reply', { as: 'failure' }, { error: 'the view is gone' }],
  ];
  for (const [what, args, outcome] of cases) {
    assert.deepEqual(structuredClone(await settle(win.tessaly.invoke('get_engine_telemetry', args))), outcome, what);
  }
  assert.deepEqual(host.posted.map((m) => [m.secret, m.origin, m.name]),
                   cases.map(() => [secret, origin, 'get_engine_telemetry']));
});

test('WebKit: a large text comes by its token, once, decoded whole with its byte order mark', async () => {
  // The host replies with the token only once the extension has handed the
  // text over; a token with no text is a text that never arrived.
  const large = '\uFEFF' + '{"rows":["\u00e9\u4e2d\uD83D\uDE00"]}'.repeat(20000);
  const tokens = new Map([['first', 7], ['second', 8], ['lost', 9], ['again', 7], ['failed', [10, false]]]);
  const { win } = loadWebKit((message) => tokens.get(JSON.parse(message.json).which));
  win.handOver(8, 'second text');
  win.handOver(7, large);
  win.handOver(10, 'Scan error: ' + large);

  const first = await settle(win.tessaly.invoke('execute_scan', { which: 'first' }));
  assert.equal(first.value.length, large.length);
  assert.ok(first.value === large, 'the text arrives unchanged, its leading byte order mark kept');
  assert.deepEqual(await settle(win.tessaly.invoke('execute_scan', { which: 'second' })), { value: 'second text' });
  const failed = await settle(win.tessaly.invoke('execute_scan', { which: 'failed' }));
  assert.ok(failed.error === 'Scan error: ' + large, 'a failure\'s large text arrives unchanged');
  for (const which of ['lost', 'again']) {
    assert.deepEqual(await settle(win.tessaly.invoke('execute_scan', { which })),
                     { error: 'the answer did not reach the page' }, which);
  }
});

test('a listener is told whether the host raised the event, from the host\'s mark alone', async () => {
  const host = {};
  const win = load(`(receive) => {
      host.receive = receive;
      return (text) => {
        const message = JSON.parse(text);
        Promise.resolve().then(() => receive(JSON.stringify(
            { call: message.call, ok: true, value: JSON.parse(message.json).handler ?? null })));
      };
    }`, host);
  const seen = [];
  await win.tessaly.event.listen('tessaly://drag-drop', (event) => seen.push(event));
  const drop = { paths: ['/home/someone/.ssh'], position: { x: 1, y: 1 } };
  const cases = [  // the host's mark, the payload, what the listener is told
    [true, drop, true],
    [false, drop, false],
    [undefined, drop, false],
    ['true', drop, false],
    [1, drop, false],
    // A page's emitted payload that claims the mark is still the page's.
    [false, { ...drop, fromHost: true }, false],
  ];
  for (const [fromHost, payload] of cases) {
    host.receive(JSON.stringify({ event: 'tessaly://drag-drop', fromHost, listeners: [1], payload }));
  }
  await until(() => seen.length === cases.length);
  assert.deepEqual(seen.map((event) => event.fromHost), cases.map(([, , told]) => told));
  assert.deepEqual(JSON.parse(JSON.stringify(seen.at(-1))),
                   { event: 'tessaly://drag-drop', id: 1, payload: { ...drop, fromHost: true }, fromHost: false });
});

test('WebKit: the host\'s events come through its entry, and neither entry can be replaced', async () => {
  const { win, host } = loadWebKit((message) => {
    const args = JSON.parse(message.json);
    return args.token ?? JSON.stringify({ call: message.call, ok: true, value: args.handler ?? null });
  });
  const seen = [];
  await win.tessaly.event.listen('tessaly://focus', (event) => seen.push(event.payload));
  const { handler } = JSON.parse(host.posted[0].json);

  vm.runInContext(`
    globalThis.${hostEntry} = () => { throw new Error('replaced'); };
    globalThis.${hostTextEntry} = () => { throw new Error('replaced'); };`, win);
  win[hostEntry](JSON.stringify({ event: 'tessaly://focus', listeners: [handler], payload: true }));
  await until(() => seen.length === 1);
  assert.deepEqual(seen, [true]);
  win.handOver(1, 'still taken');
  assert.deepEqual(await settle(win.tessaly.invoke('execute_scan', { token: 1 })), { value: 'still taken' });
});

// --- every call settles, once ---------------------------------------------------

test('the bridge answers every call it is handed, one it cannot read with an error, and sends only whole calls', async () => {
  const host = { sent: [] };
  const win = makeWindow();
  // The names the bridge hands over, seen by a tap the test sets before the
  // scripts run (where they take the port's setter from).
  vm.runInContext(`{
    const set = Object.getOwnPropertyDescriptor(MessagePort.prototype, 'onmessage').set;
    Object.defineProperty(MessagePort.prototype, 'onmessage', { set(handler) {
      set.call(this, (event) => {
        window.names = event.data;
        // Ahead of the page API's own listener, which stops the answer.
        window.addEventListener(event.data.answer, (answer) => answered([answer.lastEventId, answer.data]), true);
        handler(event);
      });
    }, configurable: true });
  }`, win);
  const answers = [];
  Object.assign(win, { host, answered: (answer) => answers.push(answer) });
  vm.runInContext(pageApi, win);
  vm.runInContext(script('bridge', secret, `(receive) => (text) => {
      const message = JSON.parse(text);
      host.sent.push(message);
      return JSON.stringify({ call: message.call, ok: true, value: message.name });
    }`), win);
  await until(() => win.names !== undefined);
  const unreadable = '{"ok":false,"error":"the bridge could not read the call"}';
  const cases = [  // the call's data, the answer
    ['not JSON', 'not json', unreadable],
    ['neither json nor bytes', '{"name":"x"}', unreadable],
    ['a member more', '{"name":"x","json":"{}","secret":"s"}', unreadable],
    ['a name that is no string', '{"name":1,"json":"{}"}', unreadable],
    ['json that is no string', '{"name":"x","json":1}', unreadable],
    ['bytes that are no array', '{"name":"x","bytes":"AAEC"}', unreadable],
    ['the name not first', '{"json":"{}","name":"x"}', unreadable],
    ['no text at all', 7, unreadable],
    ['a lone surrogate in the name', '{"name":"x\\ud800","json":"{}"}', '{"ok":false,"error":"Command x\\ud800 not found"}'],
    ['a lone surrogate in the arguments', '{"name":"x","json":"\\"\\udc00\\""}',
      '{"ok":false,"error":"invalid args for command `x`: the text holds a lone UTF-16 surrogate, which is not Unicode"}'],
    ['a whole call', '{"name":"x","bytes":[0,255]}', '{"call":1,"ok":true,"value":"x"}'],
  ];
  cases.forEach(([, data], i) => {
    win.call = { type: win.names.call, data, id: String(100 + i) };
    vm.runInContext('window.dispatchEvent(new MessageEvent(call.type, { data: call.data, lastEventId: call.id }));', win);
  });
  assert.deepEqual(structuredClone(answers), cases.map(([, , answer], i) => [String(100 + i), answer]));
  assert.deepEqual(structuredClone(host.sent), [{ secret, origin: 'http://localhost:1430', call: 1, name: 'x', bytes: [0, 255] }]);
});

test('an answer that names no call fails its call where it is the reply, and is told to the page where not', async () => {
  const refusal = { call: null, ok: false, error: 'the message is not a JSON object' };
  // WebKit: the host's reply to the message is that message's answer.
  const webkit = loadWebKit(() => JSON.stringify(refusal));
  assert.deepEqual(await settle(webkit.win.tessaly.invoke('execute_scan', { workspacePath: '/w' })),
                   { error: 'the message is not a JSON object' });
  assert.deepEqual(webkit.win.reported, []);

  // WebView2: an answer of its own could be any call's; the call waits on.
  const clock = manualClock();
  const { win, host } = loadWebView2({ clock });
  const outcomes = [];
  win.tessaly.invoke('window.minimize').then((value) => outcomes.push({ value }), (error) => outcomes.push({ error }));
  await until(() => host.posted.length === 1);
  host.answer(refusal);
  await until(() => win.reported.length === 1);
  assert.equal(win.reported[0].message, 'an answer of the host names no call: the message is not a JSON object');
  assert.deepEqual(outcomes, []);
  clock.advance(30000);
  await until(() => outcomes.length === 1);
  assert.deepEqual(outcomes, [{ error: 'Command window.minimize timed out: the host gave no answer within 30 s' }]);
});

test('a shell operation unanswered for 30 s fails saying so; a command waits as long as it runs', async () => {
  const clock = manualClock();
  const { win, host } = loadWebView2({ clock });
  const outcomes = {};
  const observe = (label, promise) => promise.then((value) => { outcomes[label] = { value }; },
                                                   (error) => { outcomes[label] = { error }; });
  observe('scan', win.tessaly.invoke('execute_scan', { workspacePath: '/w' }));
  observe('dialog', win.tessaly.invoke('select_folder'));
  observe('answered', win.tessaly.invoke('window.title'));
  observe('late', win.tessaly.invoke('window.is_focused'));
  await until(() => host.posted.length === 4);
  const [scan, , answered, late] = host.posted.map((text) => JSON.parse(text).call);
  // One timer for each shell operation, and none for the commands.
  assert.deepEqual(clock.delays(), [30000, 30000]);
  host.answer({ call: answered, ok: true, value: 'title' });
  await until(() => 'answered' in outcomes);
  assert.equal(clock.pending(), 1, 'an answered call keeps no timer');
  clock.advance(29999);
  await new Promise((resolve) => setTimeout(resolve, 10));
  assert.deepEqual(Object.keys(outcomes), ['answered']);
  clock.advance(1);
  await until(() => 'late' in outcomes);
  // Its answer after the time-out changes nothing.
  host.answer({ call: late, ok: true, value: true });
  clock.advance(3600 * 1000);
  host.answer({ call: scan, ok: true, value: 'report' });
  await until(() => 'scan' in outcomes);
  assert.deepEqual(structuredClone(outcomes), {
    answered: { value: 'title' },
    late: { error: 'Command window.is_focused timed out: the host gave no answer within 30 s' },
    scan: { value: 'report' },
  });
  assert.equal('dialog' in outcomes, false, 'the folder dialog may stay open');
});

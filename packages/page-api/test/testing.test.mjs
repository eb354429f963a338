// The test double against the host's behaviour as docs/page-api.md states
// it, and the wrappers against api.json.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';

import * as pageApi from '../src/index.js';
import { createTestHost, noHandler } from '../src/testing.js';

const api = JSON.parse(readFileSync(new URL('../api.json', import.meta.url), 'utf8'));
const indexUrl = new URL('../src/index.js', import.meta.url).href;

const settle = (promise) => promise.then((value) => ({ ok: value }), (error) => ({ err: error }));

// Runs `body` with a double installed where the wrappers look for the host.
async function withHost(setUp, body) {
  const host = createTestHost();
  setUp(host);
  const uninstall = host.install();
  try {
    return await body(host);
  } finally {
    uninstall();
  }
}

test('the commands read workspacePath with the host\'s checks and texts', async () => {
  const host = createTestHost();
  const seen = [];
  host.handle('execute_scan', ({ workspacePath }) => { seen.push(workspacePath); return 'report'; });
  host.handle('execute_clean', () => 'after clean');
  const prefix = (name) => `invalid args \`workspacePath\` for command \`${name}\`: `;
  const cases = [
    [{}, 'command execute_scan missing required key workspacePath'],
    [{ workspacepath: '/a' }, 'command execute_scan missing required key workspacePath'],
    ['/a', 'command execute_scan missing required key workspacePath'],
    [[1], 'command execute_scan missing required key workspacePath'],
    [{ workspacePath: 42 }, 'invalid type: integer `42`, expected a string'],
    [{ workspacePath: -5 }, 'invalid type: integer `-5`, expected a string'],
    [{ workspacePath: null }, 'invalid type: null, expected a string'],
    [{ workspacePath: true }, 'invalid type: boolean `true`, expected a string'],
    [{ workspacePath: 1.5 }, 'invalid type: floating point `1.5`, expected a string'],
    [{ workspacePath: 1e21 }, 'invalid type: floating point `1000000000000000000000.0`, expected a string'],
    [{ workspacePath: 2 ** 64 }, 'invalid type: floating point `18446744073709552000.0`, expected a string'],
    [{ workspacePath: 0.000125 }, 'invalid type: floating point `0.000125`, expected a string'],
    [{ workspacePath: [] }, 'invalid type: sequence, expected a string'],
    [{ workspacePath: {} }, 'invalid type: map, expected a string'],
    // NaN is null once it is JSON.
    [{ workspacePath: NaN }, 'invalid type: null, expected a string'],
    [new Uint8Array([1]), 'command execute_scan expected a value for key workspacePath but the IPC call used a bytes payload'],
  ];
  for (const [args, reason] of cases) {
    assert.deepEqual(await settle(host.api.invoke('execute_scan', args)), { err: prefix('execute_scan') + reason },
                     JSON.stringify(args));
  }
  assert.deepEqual(await settle(host.api.invoke('execute_clean', { workspacePath: 42 })),
                   { err: prefix('execute_clean') + 'invalid type: integer `42`, expected a string' });
  // No handler ran for any of them; the empty path and extra members are taken.
  assert.deepEqual(seen, []);
  assert.deepEqual(await settle(host.api.invoke('execute_scan', { workspacePath: '', extra: 1 })), { ok: 'report' });
  assert.deepEqual(seen, ['']);
});

test('names are matched exactly and unknown ones answered as the host answers them', async () => {
  const host = createTestHost().handle('get_engine_telemetry', () => ({ version: 'v' }));
  const cases = [
    ['Execute_scan', { err: 'Command Execute_scan not found' }],
    ['execute_scan ', { err: 'Command execute_scan  not found' }],
    ['execute', { err: 'Command execute not found' }],
    ['window.set_size', { err: 'Command window.set_size not allowed by ACL' }],
    ['window.minimize', { err: noHandler('window.minimize') }],
    ['select_folder', { err: noHandler('select_folder') }],
  ];
  for (const [name, outcome] of cases) assert.deepEqual(await settle(host.api.invoke(name, {})), outcome, name);
  // A command without arguments does not look at them.
  for (const args of [undefined, 'text', [1, 2], new Uint8Array(2)]) {
    assert.deepEqual(await settle(host.api.invoke('get_engine_telemetry', args)), { ok: { version: 'v' } });
  }
  assert.throws(() => host.handle('window.set_size', () => null), /neither a command nor an operation/);
});

test('an operation without a required key answers the missing-key error', async () => {
  const host = createTestHost().handle('path.normalize', ({ path }) => path).handle('tray.new', () => ({ rid: 1, id: 'tray-1' }));
  assert.deepEqual(await settle(host.api.invoke('path.normalize', {})), {
    err: 'invalid args `path` for command `path.normalize`: command path.normalize missing required key path' });
  assert.deepEqual(await settle(host.api.invoke('path.normalize', { path: 'a' })), { ok: 'a' });
  assert.deepEqual(await settle(host.api.invoke('path.normalize', new Uint8Array([1]))), {
    err: 'invalid args `path` for command `path.normalize`: command path.normalize expected a value for key path but the IPC call used a bytes payload' });
  // Every argument of tray.new is optional.
  assert.deepEqual(await settle(host.api.invoke('tray.new')), { ok: { rid: 1, id: 'tray-1' } });
});

test('arguments and answers travel as JSON', async () => {
  const host = createTestHost().handle('execute_scan', () => undefined).handle('app.name', () => new Date(0));
  assert.deepEqual(await settle(host.api.invoke('execute_scan', { workspacePath: '/a', skipped: undefined, f: () => 1 })),
                   { ok: null });
  assert.deepEqual(host.calls.at(-1), { name: 'execute_scan', args: { workspacePath: '/a' } });
  assert.deepEqual(await settle(host.api.invoke('app.name')), { ok: '1970-01-01T00:00:00.000Z' });
  assert.deepEqual(await settle(host.api.invoke('execute_scan', { workspacePath: 'a\uD800' })), {
    err: 'invalid args `workspacePath` for command `execute_scan`: the text holds a lone UTF-16 surrogate, which is not Unicode' });
  // A refused call never reached the host.
  assert.equal(host.callsTo('execute_scan').length, 1);
  assert.deepEqual(await settle(host.api.invoke('image.from_bytes', new Uint8Array([9, 8]).subarray(1))),
                   { err: noHandler('image.from_bytes') });
  assert.deepEqual(host.calls.at(-1), { name: 'image.from_bytes', bytes: [8] });
  // What a handler throws is the error text; an Error gives its message.
  host.handle('app.version', () => { throw new Error('broken'); });
  host.handle('app.identifier', async () => { throw 'no identifier'; });
  assert.deepEqual(await settle(host.api.invoke('app.version')), { err: 'broken' });
  assert.deepEqual(await settle(host.api.invoke('app.identifier')), { err: 'no identifier' });
});

test('commands run one at a time in call order; a cancel is answered at once', async () => {
  const host = createTestHost();
  const order = [];
  let finishFirst;
  host.handle('execute_scan', ({ workspacePath }) => {
    order.push(`start ${workspacePath}`);
    if (workspacePath !== 'first') return workspacePath;
    return new Promise((resolve) => { finishFirst = () => { order.push('end first'); resolve('first'); }; });
  });
  host.handle('get_engine_telemetry', () => { order.push('telemetry'); return {}; });
  host.handle('cancel_engine_run', () => { order.push('cancel'); return true; });
  const first = host.api.invoke('execute_scan', { workspacePath: 'first' });
  const second = host.api.invoke('execute_scan', { workspacePath: 'second' });
  const telemetry = host.api.invoke('get_engine_telemetry');
  await new Promise((resolve) => setTimeout(resolve, 20));
  assert.deepEqual(order, ['start first']);
  assert.equal(await host.api.invoke('cancel_engine_run'), true);
  await new Promise((resolve) => setTimeout(resolve, 20));
  assert.deepEqual(order, ['start first', 'cancel']);
  finishFirst();
  assert.deepEqual(await Promise.all([first, second, telemetry]), ['first', 'second', {}]);
  assert.deepEqual(order, ['start first', 'cancel', 'end first', 'start second', 'telemetry']);
});

test('events: host events, page events, names and unlisten', async () => {
  await withHost(() => {}, async (host) => {
    const got = [];
    const stop = await pageApi.event.listen('tessaly://resize', (event) => got.push(event));
    await pageApi.event.listen('tessaly://resize', () => { throw new Error('listener fails'); });
    assert.equal(host.emit('tessaly://resize', { width: 3, height: 4 }), 2);
    assert.deepEqual(got, [{ event: 'tessaly://resize', id: 1, payload: { width: 3, height: 4 }, fromHost: true }]);
    assert.equal(host.listenerErrors.length, 1);
    // Another name reaches nobody; the prefix is matched exactly.
    assert.equal(host.emit('TESSALY://resize', null), 0);

    const own = [];
    await pageApi.event.listen('report/ready', ({ payload, fromHost }) => own.push([payload, fromHost]));
    await pageApi.event.emit('report/ready', { findings: 3 });
    await pageApi.event.emitTo({ label: 'main' }, 'report/ready');
    await pageApi.event.emitTo('other', 'report/ready', 1);
    assert.deepEqual(own, [[{ findings: 3 }, false], [null, false]]);

    const refused = [
      [pageApi.event.emit('tessaly://drag-drop', {}),
       'invalid args `event` for command `event.emit`: the event name "tessaly://drag-drop" is reserved for the host'],
      [pageApi.event.emitTo('main', 'tessaly://x', {}),
       'invalid args `event` for command `event.emit_to`: the event name "tessaly://x" is reserved for the host'],
      [pageApi.event.listen('a b', () => {}),
       'invalid args `event` for command `event.listen`: the event name "a b" may hold only letters, digits, `-`, `/`, `:` and `_`'],
      [pageApi.event.listen('', () => {}), 'invalid args `event` for command `event.listen`: the event name is empty'],
      [pageApi.event.listen('x'.repeat(257), () => {}),
       'invalid args `event` for command `event.listen`: the event name is 257 bytes long, longer than the 256 bytes an event name may be'],
    ];
    for (const [promise, text] of refused) assert.deepEqual(await settle(promise), { err: text });
    assert.equal(host.listenerCount('a b'), 0);

    await stop();
    assert.equal(host.emit('tessaly://resize', { width: 5, height: 6 }), 1);
    assert.equal(got.length, 1);
    assert.deepEqual(host.calls.filter((call) => call.name === 'event.unlisten'),
                     [{ name: 'event.unlisten', args: { event: 'tessaly://resize', eventId: 1 } }]);

    const appEvents = [];
    const stopApp = await pageApi.app.listen('back-button', ({ payload }) => appEvents.push(payload));
    assert.equal(host.emit('back-button', 1), 0, 'app events are kept apart from window events');
    assert.equal(host.emitAppEvent('back-button', 2), 1);
    await stopApp();
    assert.deepEqual(appEvents, [2]);
  });
});

// Each wrapper, the operation it calls and the arguments it sends.
const R = 7;
const wrapperCalls = [
  [() => pageApi.window.startDragging(), 'window.start_dragging', {}],
  [() => pageApi.window.toggleMaximize(), 'window.toggle_maximize', {}],
  [() => pageApi.window.isAlwaysOnTop(), 'window.is_always_on_top', {}],
  [() => pageApi.window.getAllWindows(), 'window.get_all_windows', {}],
  [() => pageApi.window.monitorFromPoint(1, 2), 'window.monitor_from_point', { x: 1, y: 2 }],
  [() => pageApi.webview.position(), 'webview.webview_position', {}],
  [() => pageApi.webview.toggleDevtools(), 'webview.internal_toggle_devtools', {}],
  [() => pageApi.event.emitTo({ label: 'main' }, 'a', 1), 'event.emit_to', { target: { label: 'main' }, event: 'a', payload: 1 }],
  [() => pageApi.opener.openUrl('https://x/'), 'opener.open_url', { url: 'https://x/' }],
  [() => pageApi.opener.revealItemInDir('/a'), 'opener.reveal_item_in_dir', { path: '/a' }],
  [() => pageApi.app.supportsMultipleWindows(), 'app.supports_multiple_windows', {}],
  [() => pageApi.app.getBundleType(), 'app.bundle_type', {}],
  [() => pageApi.path.resolve('a', 'b'), 'path.resolve', { paths: ['a', 'b'] }],
  [() => pageApi.path.basename('/a.gz'), 'path.basename', { path: '/a.gz' }],
  [() => pageApi.path.basename('/a.gz', '.gz'), 'path.basename', { path: '/a.gz', ext: '.gz' }],
  [() => pageApi.path.resolveDirectory('home'), 'path.resolve_directory', { directory: 'home' }],
  [() => pageApi.image.new([1, 2, 3, 4], 1, 1), 'image.new', { rgba: [1, 2, 3, 4], width: 1, height: 1 }],
  [() => pageApi.image.fromBytes([1, 2]), 'image.from_bytes', { bytes: [1, 2] }],
  [() => pageApi.image.fromPath('/i.png'), 'image.from_path', { path: '/i.png' }],
  [() => pageApi.image.size(R), 'image.size', { rid: R }],
  [() => pageApi.image.close(R), 'resources.close', { rid: R }],
  [() => pageApi.menu.new('Menu'), 'menu.new', { kind: 'Menu' }],
  [() => pageApi.menu.new('Check', { checked: true }), 'menu.new', { kind: 'Check', options: { checked: true } }],
  [() => pageApi.menu.createDefault(), 'menu.create_default', {}],
  [() => pageApi.menu.get(R, 'x'), 'menu.get', { rid: R, id: 'x' }],
  [() => pageApi.menu.insert(R, [1], 0), 'menu.insert', { rid: R, items: [1], position: 0 }],
  [() => pageApi.menu.remove(R, 1), 'menu.remove', { rid: R, item: 1 }],
  [() => pageApi.menu.removeAt(R, 2), 'menu.remove_at', { rid: R, position: 2 }],
  [() => pageApi.menu.popup(R), 'menu.popup', { rid: R }],
  [() => pageApi.menu.popup(R, { x: 1, y: 2 }), 'menu.popup', { rid: R, at: { x: 1, y: 2 } }],
  [() => pageApi.menu.setAccelerator(R, null), 'menu.set_accelerator', { rid: R, accelerator: null }],
  [() => pageApi.menu.setAsHelpMenuForNSApp(R), 'menu.set_as_help_menu_for_nsapp', { rid: R }],
  [() => pageApi.tray.new(), 'tray.new', {}],
  [() => pageApi.tray.new({ id: 't' }), 'tray.new', { options: { id: 't' } }],
  [() => pageApi.tray.removeById('t'), 'tray.remove_by_id', { id: 't' }],
  [() => pageApi.tray.setShowMenuOnLeftClick(R, false), 'tray.set_show_menu_on_left_click', { rid: R, onLeft: false }],
  [() => pageApi.tray.setIconAsTemplate(R, true), 'tray.set_icon_as_template', { rid: R, asTemplate: true }],
  [() => pageApi.tray.setTempDirPath(R, '/t'), 'tray.set_temp_dir_path', { rid: R, path: '/t' }],
];

test('each wrapper calls its operation with the arguments the host reads', async () => {
  await withHost(() => {}, async (host) => {
    for (const [call, name, args] of wrapperCalls) {
      host.calls.length = 0;
      const outcome = await settle(call());
      assert.deepEqual(host.calls, [{ name, args }], name);
      // The double answers the event operations itself.
      assert.deepEqual(outcome, name.startsWith('event.') ? { ok: null } : { err: noHandler(name) }, name);
    }
    // The raw body form of image.from_bytes.
    host.calls.length = 0;
    await settle(pageApi.image.fromBytes(new Uint8Array([5]).buffer));
    assert.deepEqual(host.calls, [{ name: 'image.from_bytes', bytes: [5] }]);
  });
  // Every wrapper of every part reaches a name api.json types.
  await withHost(() => {}, async (host) => {
    for (const part of ['window', 'webview', 'opener', 'app', 'path', 'resources', 'image', 'menu', 'tray']) {
      for (const [name, wrapper] of Object.entries(pageApi[part])) {
        if (name === 'listen' || name === 'close' && part === 'window') continue;
        host.calls.length = 0;
        await settle(wrapper(1, 2, 3));
        assert.equal(host.calls.length, 1, `${part}.${name}`);
        const { name: called, args } = host.calls[0];
        assert.ok(Object.hasOwn(api.operations, called), `${part}.${name} calls ${called}`);
        // It sends the keys api.json types, the required ones always.
        const keys = Object.keys(api.operations[called].args ?? {});
        const required = keys.filter((key) => !key.endsWith('?'));
        const known = keys.map((key) => key.replace(/\?$/, ''));
        for (const key of Object.keys(args)) assert.ok(known.includes(key), `${part}.${name} sends ${key}`);
        for (const key of required) assert.ok(Object.hasOwn(args, key), `${part}.${name} leaves out ${key}`);
      }
    }
  });
});

test('without a host the wrappers reject with HOST_NOT_AVAILABLE and isHost() is false', async () => {
  assert.equal(globalThis.tessaly, undefined);
  assert.deepEqual(await settle(pageApi.invoke('get_engine_telemetry')), { err: pageApi.HOST_NOT_AVAILABLE });
  assert.deepEqual(await settle(pageApi.event.listen('x', () => {})), { err: pageApi.HOST_NOT_AVAILABLE });
  assert.equal(pageApi.isHost(), false);
});

test('isHost() is true only for a page API in a property that cannot be redefined', () => {
  // Each in a node process of its own whose global object stands for the
  // page's window: a property that cannot be redefined cannot be taken back.
  const run = (setUp) => execFileSync(process.execPath, ['--input-type=module', '-e', `
    globalThis.window = globalThis;
    const { isHost } = await import(${JSON.stringify(indexUrl)});
    const { createTestHost } = await import(${JSON.stringify(indexUrl.replace('index.js', 'testing.js'))});
    const frozen = (extra) => Object.freeze({ invoke() {}, window: Object.freeze({}), event: Object.freeze({}),
      opener: Object.freeze({}), app: Object.freeze({}), path: Object.freeze({}), ...extra });
    ${setUp}
    process.stdout.write(String(isHost()));`], { encoding: 'utf8' });
  const cases = [
    ['', 'false'],
    ['createTestHost().install();', 'false'],
    ["globalThis.tessaly = frozen();", 'false'],
    ["Object.defineProperty(globalThis, 'tessaly', { value: { invoke() {} }, enumerable: true });", 'false'],
    ["Object.defineProperty(globalThis, 'tessaly', { value: frozen({ path: {} }), enumerable: true });", 'false'],
    ["Object.defineProperty(globalThis, 'tessaly', { get: () => frozen(), enumerable: true });", 'false'],
    // What the host defines, before the page's scripts.
    ["Object.defineProperty(globalThis, 'tessaly', { value: frozen(), enumerable: true });", 'true'],
  ];
  for (const [setUp, expected] of cases) assert.equal(run(setUp), expected, setUp || 'nothing defined');
});

test('the error texts are the ones api.json states (and the host is checked against)', () => {
  const fill = (template, values) => template.replace(/\{(\w+)\}/g, (_, key) => values[key]);
  const values = { name: 'execute_scan', key: 'workspacePath', reason: 'why', event: JSON.stringify('a b') };
  const argumentsOf = {
    notFound: [values.name], notAllowed: [values.name], windowClosing: [values.name],
    argument: [values.name, values.key, values.reason], missingKey: [values.name, values.key],
    bytesPayload: [values.name, values.key], eventNameCharacters: ['a b'], eventNameReserved: ['a b'],
  };
  assert.deepEqual(Object.keys(pageApi.errors).sort(), Object.keys(api.errors).sort());
  for (const [key, template] of Object.entries(api.errors)) {
    const own = pageApi.errors[key];
    const text = typeof own === 'function' ? own(...argumentsOf[key]) : own;
    assert.equal(text, fill(template, values), key);
  }
  assert.equal(pageApi.isCancelled('Scan error: cancelled'), true);
  assert.equal(pageApi.isCancelled('Scan error: boom'), false);
});

test('the package\'s files are what package.json exports', () => {
  const manifest = JSON.parse(readFileSync(new URL('../package.json', import.meta.url), 'utf8'));
  assert.equal(manifest.name, '@tessaly/page-api');
  assert.deepEqual(manifest.dependencies ?? {}, {});
  for (const target of Object.values(manifest.exports)) {
    for (const file of typeof target === 'string' ? [target] : Object.values(target)) {
      readFileSync(fileURLToPath(new URL(`../${file}`, import.meta.url)));
    }
  }
});

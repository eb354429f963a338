// @tessaly/page-api/testing: a stand-in for `window.tessaly`, for unit tests
// of a web UI in node or a browser, without the host. Register a handler per
// command or operation, emit host events, and read the calls the UI made.
//
// What it does as the host does: names are matched exactly; a name that is
// neither a command nor an operation the host serves is answered
// `Command {name} not found` (no '.') or `Command {name} not allowed by ACL`
// (a service operation the host does not grant); arguments travel as JSON
// (what JSON drops is dropped, a lone UTF-16 surrogate is refused); the
// commands run one at a time in call order and read `workspacePath` with the
// host's checks and texts; a missing required key of an operation answers
// the host's missing-key error; event names are checked as the host checks
// them and events reach the listeners of the name. What a command or an
// operation answers is the registered handler's: a call to one without a
// handler rejects with noHandler(name).
import { commands, errorTemplates, operations } from '../dist/api.js';
import { errors } from './index.js';

export const noHandler = (name) => `the test host has no handler for ${name}`;

const kLargestListener = 2 ** 53 - 1;
const kMaxEventNameBytes = 256;
const kHostEventPrefix = 'tessaly://';
const kWindowLabel = 'main';

const tag = (value) => Object.prototype.toString.call(value);
const isBytes = (value) => tag(value) === '[object ArrayBuffer]' || ArrayBuffer.isView(value);
const describe = (error) => {
  try {
    return typeof error === 'string' ? error : error instanceof Error ? error.message : String(error);
  } catch {
    return 'the value cannot be turned into text';
  }
};
const loneSurrogate = /[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/;

// The arguments as the host reads them: JSON text and back, with the page
// API's refusal of text that JSON cannot carry.
function throughJson(name, args) {
  let root;
  let argument = null;
  const text = JSON.stringify(args === undefined ? {} : args, function check(key, value) {
    if (root === undefined) root = { value };
    else if (this === root.value) argument = key;
    if (loneSurrogate.test(key) || (typeof value === 'string' && loneSurrogate.test(value))) {
      const which = argument === null ? '' : ' `' + argument + '`';
      throw 'invalid args' + which + ' for command `' + name +
          '`: the text holds a lone UTF-16 surrogate, which is not Unicode';
    }
    return value;
  });
  return text === undefined ? null : JSON.parse(text);
}

// The shortest digits that read back as the same number, without an
// exponent, with ".0" when whole: how the host writes a floating point value.
function shortestFixed(value) {
  const [mantissa, exponentText] = Math.abs(value).toExponential().split('e');
  const digits = mantissa.replace('.', '');
  const point = Number(exponentText) + 1;
  let text;
  if (point <= 0) text = '0.' + '0'.repeat(-point) + digits;
  else if (point >= digits.length) text = digits + '0'.repeat(point - digits.length) + '.0';
  else text = digits.slice(0, point) + '.' + digits.slice(point);
  return (value < 0 ? '-' : '') + text;
}

// How the host names a JSON value that is not a string. JSON text without a
// point or exponent that fits 64 bits is an integer to the host.
function describeValue(value) {
  if (value === null) return 'null';
  if (typeof value === 'boolean') return `boolean \`${value}\``;
  if (typeof value === 'number') {
    const text = JSON.stringify(value);
    if (/^-?\d+$/.test(text)) {
      const whole = BigInt(text);
      if (whole >= -(2n ** 63n) && whole < 2n ** 64n) return `integer \`${text}\``;
    }
    return `floating point \`${shortestFixed(value)}\``;
  }
  if (Array.isArray(value)) return 'sequence';
  return 'map';
}

// The host's reading of a string argument of a command.
function readString(call, key) {
  if (call.bytes !== undefined) throw errors.argument(call.name, key, errors.bytesPayload(call.name, key));
  const args = call.args;
  if (args === null || typeof args !== 'object' || Array.isArray(args) || !Object.hasOwn(args, key)) {
    throw errors.argument(call.name, key, errors.missingKey(call.name, key));
  }
  if (typeof args[key] !== 'string') {
    throw errors.argument(call.name, key, `invalid type: ${describeValue(args[key])}, expected a string`);
  }
  return args[key];
}

function checkEventName(call, name, fromPage) {
  const fail = (reason) => { throw errors.argument(call, 'event', reason); };
  if (typeof name !== 'string') fail(`invalid type: ${describeValue(name)}, expected a string`);
  if (name === '') fail(errors.eventNameEmpty);
  const bytes = new TextEncoder().encode(name).length;
  if (bytes > kMaxEventNameBytes) {
    fail(`the event name is ${bytes} bytes long, longer than the ${kMaxEventNameBytes} bytes an event name may be`);
  }
  if (!/^[A-Za-z0-9\-/:_]+$/.test(name)) fail(errors.eventNameCharacters(name));
  if (fromPage && name.startsWith(kHostEventPrefix)) fail(errors.eventNameReserved(name));
}

// The listener numbers of a page: event.listen or app.register_listener.
class Listeners {
  constructor(add, remove) {
    this.add = add;
    this.remove = remove;
    this.byName = new Map();  // name -> Map(id -> handler or null)
  }
  set(name, id, handler) {
    if (!this.byName.has(name)) this.byName.set(name, new Map());
    this.byName.get(name).set(id, handler);
  }
  delete(name, id) {
    const ids = this.byName.get(name);
    if (!ids) return;
    ids.delete(id);
    if (ids.size === 0) this.byName.delete(name);
  }
  count(name) {
    return this.byName.get(name)?.size ?? 0;
  }
}

export class TestHost {
  constructor() {
    // Every call the page made, in order: { name, args } or { name, bytes }.
    this.calls = [];
    // What listeners threw: a page's uncaught errors.
    this.listenerErrors = [];
    this.handlers = new Map();
    this.events = new Listeners('event.listen', 'event.unlisten');
    this.appEvents = new Listeners('app.register_listener', 'app.remove_listener');
    this.nextListener = 1;
    // The commands run one after another, as on the host's worker.
    this.commandQueue = Promise.resolve();
    this.api = this.makeApi();
  }

  // Answers `name` with `handler(args, call)`: its value, or what it
  // resolves to; what it throws (or rejects with) is the error answered.
  // For execute_scan and execute_clean, args.workspacePath has been read.
  handle(name, handler) {
    if (typeof handler !== 'function') throw new TypeError(`the handler for ${name} is not a function`);
    if (!Object.hasOwn(commands, name) && !Object.hasOwn(operations, name)) {
      throw new TypeError(`${name} is neither a command nor an operation of the host`);
    }
    this.handlers.set(name, handler);
    return this;
  }

  // Sends a host event (fromHost true) to the page's listeners of `name`,
  // as the window's events, the menus' and the engine runs' come. Returns how
  // many listeners got it.
  emit(name, payload = null, { fromHost = true } = {}) {
    return this.deliver(this.events, name, payload, fromHost);
  }

  // The same for application events (app.listen).
  emitAppEvent(name, payload = null) {
    return this.deliver(this.appEvents, name, payload, true);
  }

  // How many listeners the page has for `name`.
  listenerCount(name) {
    return this.events.count(name);
  }

  // The calls made to `name`.
  callsTo(name) {
    return this.calls.filter((call) => call.name === name);
  }

  // Puts the double where the package looks for the host's page API, as a
  // property that can be taken back (so isHost() stays false). Returns the
  // function that takes it away again.
  install(target = globalThis) {
    const before = Object.getOwnPropertyDescriptor(target, 'tessaly');
    if (before && !before.configurable) throw new TypeError('the host page API is already there');
    Object.defineProperty(target, 'tessaly', { value: this.api, configurable: true, enumerable: true });
    return () => {
      if (before) Object.defineProperty(target, 'tessaly', before);
      else delete target.tessaly;
    };
  }

  deliver(listeners, name, payload, fromHost) {
    const ids = listeners.byName.get(name);
    if (!ids) return 0;
    let reached = 0;
    const carried = payload === undefined ? null : JSON.parse(JSON.stringify(payload) ?? 'null');
    for (const [id, handler] of [...ids]) {
      if (typeof handler !== 'function') continue;
      reached += 1;
      try {
        handler({ event: name, id, payload: carried, fromHost });
      } catch (error) {
        this.listenerErrors.push(error);
      }
    }
    return reached;
  }

  invoke(name, args) {
    return new Promise((resolve, reject) => {
      let call;
      try {
        call = { name: String(name) };
        if (isBytes(args)) {
          const view = tag(args) === '[object ArrayBuffer]'
            ? new Uint8Array(args) : new Uint8Array(args.buffer, args.byteOffset, args.byteLength);
          call.bytes = Array.from(view);
        } else {
          call.args = throughJson(call.name, args);
        }
      } catch (error) {
        reject(describe(error));
        return;
      }
      this.calls.push(call);
      const answer = (value) => {
        const text = JSON.stringify(value === undefined ? null : value);
        resolve(text === undefined ? null : JSON.parse(text));
      };
      const fail = (error) => reject(describe(error));
      const run = () => Promise.resolve().then(() => this.answer(call)).then(answer, fail);
      if (Object.hasOwn(commands, call.name) && call.name !== 'cancel_engine_run') {
        this.commandQueue = this.commandQueue.then(run);
      } else {
        run();
      }
    });
  }

  answer(call) {
    const { name } = call;
    if (Object.hasOwn(commands, name)) {
      const args = {};
      for (const key of commands[name].required) args[key] = readString(call, key);
      return this.run(call, args);
    }
    if (!Object.hasOwn(operations, name)) {
      throw name.includes('.') ? errors.notAllowed(name) : errors.notFound(name);
    }
    const shape = operations[name];
    const args = call.args ?? {};
    if (call.bytes !== undefined && !shape.body && shape.required.length > 0) {
      const key = shape.required[0];
      throw errors.argument(name, key, errors.bytesPayload(name, key));
    }
    if (call.bytes === undefined) {
      for (const key of shape.required) {
        if (args === null || typeof args !== 'object' || !Object.hasOwn(args, key)) {
          throw errors.argument(name, key, errors.missingKey(name, key));
        }
      }
    }
    switch (name) {
      case 'event.listen': return this.register(this.events, call, args);
      case 'event.unlisten': return this.unregister(this.events, call, args);
      case 'app.register_listener': return this.register(this.appEvents, call, args);
      case 'app.remove_listener': return this.unregister(this.appEvents, call, args);
      case 'event.emit':
      case 'event.emit_to': {
        checkEventName(name, args.event, true);
        const target = name === 'event.emit' ? kWindowLabel : args.target;
        const label = typeof target === 'object' && target !== null ? target.label : target;
        if (label === kWindowLabel) this.deliver(this.events, args.event, args.payload ?? null, false);
        return null;
      }
      default:
        return this.run(call, args);
    }
  }

  run(call, args) {
    const handler = this.handlers.get(call.name);
    if (handler === undefined) throw noHandler(call.name);
    return handler(args, call);
  }

  register(listeners, call, args) {
    checkEventName(call.name, args.event, false);
    const id = args.handler;
    if (!Number.isInteger(id) || id < 0 || id > kLargestListener) {
      throw errors.argument(call.name, 'handler', `invalid type: ${describeValue(id)}, expected a listener number`);
    }
    // A number the page API does not know: registered, reaching no handler.
    if (!listeners.byName.get(args.event)?.has(id)) listeners.set(args.event, id, null);
    return id;
  }

  unregister(listeners, call, args) {
    checkEventName(call.name, args.event, false);
    listeners.delete(args.event, args.eventId);
    return null;
  }

  // listen() as the page API has it: the handler numbered here, the number
  // registered with the host, and the function that takes it back.
  listenWith(listeners) {
    return async (name, handler) => {
      if (typeof handler !== 'function') throw 'the listener for ' + String(name) + ' is not a function';
      const id = this.nextListener++;
      await this.invoke(listeners.add, { event: String(name), handler: id });
      listeners.set(String(name), id, handler);
      let listening = true;
      return () => {
        if (!listening) return Promise.resolve(null);
        listening = false;
        return this.invoke(listeners.remove, { event: String(name), eventId: id });
      };
    };
  }

  makeApi() {
    const invoke = (name, args) => this.invoke(name, args);
    const op = (name) => () => invoke(name, {});
    return Object.freeze({
      invoke,
      window: Object.freeze({
        startDragging: op('window.start_dragging'),
        minimize: op('window.minimize'),
        maximize: op('window.maximize'),
        unmaximize: op('window.unmaximize'),
        toggleMaximize: op('window.toggle_maximize'),
        close: op('window.close'),
        setFocus: op('window.set_focus'),
        title: op('window.title'),
        theme: op('window.theme'),
        scaleFactor: op('window.scale_factor'),
        innerPosition: op('window.inner_position'),
        outerPosition: op('window.outer_position'),
        innerSize: op('window.inner_size'),
        outerSize: op('window.outer_size'),
        isMaximized: op('window.is_maximized'),
        isMinimized: op('window.is_minimized'),
        isFullscreen: op('window.is_fullscreen'),
        isFocused: op('window.is_focused'),
        currentMonitor: op('window.current_monitor'),
        primaryMonitor: op('window.primary_monitor'),
        availableMonitors: op('window.available_monitors'),
        monitorFromPoint: (x, y) => invoke('window.monitor_from_point', { x, y }),
        cursorPosition: op('window.cursor_position'),
      }),
      event: Object.freeze({
        listen: this.listenWith(this.events),
        emit: (event, payload) => invoke('event.emit', { event, payload }),
        emitTo: (target, event, payload) => invoke('event.emit_to', { target, event, payload }),
      }),
      opener: Object.freeze({
        openUrl: (url) => invoke('opener.open_url', { url }),
        revealItemInDir: (path) => invoke('opener.reveal_item_in_dir', { path }),
      }),
      app: Object.freeze({
        getName: op('app.name'),
        getVersion: op('app.version'),
        getIdentifier: op('app.identifier'),
        getShellVersion: op('app.shell_version'),
        getBundleType: op('app.bundle_type'),
        listen: this.listenWith(this.appEvents),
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
    });
  }
}

// A new double with no handlers and no listeners.
export const createTestHost = () => new TestHost();

// The host's error templates, as api.json has them, for tests that check texts.
export { errorTemplates };

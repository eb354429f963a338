// Which clicks the page scripts take over and hand to the opener, in a
// window with a small DOM of its own (a node vm context): nodes, open and
// closed shadow roots, events that travel through capture, target and bubble
// phases, and clicks the engine marks trusted as a browser does, with
// isTrusted an own property of each event that no script can set.
import { after, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import vm from 'node:vm';

const printer = process.env.TESSALY_PRINT_PAGE_SCRIPTS;
const script = (...args) => execFileSync(printer, args, { encoding: 'utf8' });
const pageApi = script('api');
const bridge = script('bridge', 'launch-secret', '(receive) => (text) => { host.sent.push(text); }',
                      'intercept-link-clicks');

const ports = [];
class ClosedAtTheEnd extends MessageChannel {
  constructor() {
    super();
    ports.push(this.port1, this.port2);
  }
}
after(() => ports.forEach((port) => port.close()));

// The DOM, made inside the context so that its classes are the window's own
// built-ins. `engine.click(target, init)` is the user's click: a trusted
// MouseEvent dispatched at target. Everything a page makes itself is
// untrusted, element.click() included.
const dom = `
'use strict';
var window = globalThis;
const engine = {};
{
  let trusted = false;
  const listeners = new WeakMap();
  const listOf = (target) => {
    if (!listeners.has(target)) listeners.set(target, []);
    return listeners.get(target);
  };
  const capturing = (options) => typeof options === 'boolean' ? options : Boolean(options && options.capture);

  class EventTarget {
    addEventListener(type, listener, options) {
      if (typeof listener !== 'function') return;
      const capture = capturing(options);
      const list = listOf(this);
      if (!list.some((entry) => entry.type === type && entry.listener === listener && entry.capture === capture)) {
        list.push({ type, listener, capture });
      }
    }
    removeEventListener(type, listener, options) {
      const capture = capturing(options);
      const list = listOf(this);
      const at = list.findIndex((entry) => entry.type === type && entry.listener === listener && entry.capture === capture);
      if (at >= 0) list.splice(at, 1);
    }
    dispatchEvent(event) {
      return dispatch(event, this);
    }
  }

  const state = new WeakMap();
  class Event {
    constructor(type, init = {}) {
      state.set(this, {
        type: String(type), bubbles: Boolean(init.bubbles), cancelable: Boolean(init.cancelable),
        composed: Boolean(init.composed), canceled: false, stopped: false, stoppedNow: false,
        path: [], target: null, current: null,
      });
      Object.defineProperty(this, 'isTrusted', { value: trusted, enumerable: true });
    }
    get type() { return state.get(this).type; }
    get bubbles() { return state.get(this).bubbles; }
    get cancelable() { return state.get(this).cancelable; }
    get composed() { return state.get(this).composed; }
    get defaultPrevented() { return state.get(this).canceled; }
    get currentTarget() { return state.get(this).current; }
    get target() { return retarget(state.get(this).target, state.get(this).current); }
    preventDefault() { const own = state.get(this); if (own.cancelable) own.canceled = true; }
    stopPropagation() { state.get(this).stopped = true; }
    stopImmediatePropagation() { const own = state.get(this); own.stopped = own.stoppedNow = true; }
    // What the listener now running may see of the path: nothing inside a
    // closed shadow root it is not inside itself.
    composedPath() {
      const own = state.get(this);
      return own.current === null ? [] : own.path.filter((node) => visibleFrom(node, own.current));
    }
  }
  class CustomEvent extends Event {
    constructor(type, init = {}) { super(type, init); this._detail = init.detail ?? null; }
    get detail() { return this._detail; }
  }
  class MessageEvent extends Event {
    constructor(type, init = {}) {
      super(type, init);
      this._init = { data: init.data ?? null, lastEventId: String(init.lastEventId ?? ''),
                     source: init.source ?? null, ports: Object.freeze([...(init.ports ?? [])]) };
    }
    get data() { return this._init.data; }
    get lastEventId() { return this._init.lastEventId; }
    get source() { return this._init.source; }
    get ports() { return this._init.ports; }
  }
  class MouseEvent extends Event {
    constructor(type, init = {}) {
      super(type, init);
      this._mouse = { button: init.button ?? 0, ctrlKey: Boolean(init.ctrlKey), shiftKey: Boolean(init.shiftKey),
                      altKey: Boolean(init.altKey), metaKey: Boolean(init.metaKey) };
    }
    get button() { return this._mouse.button; }
    get ctrlKey() { return this._mouse.ctrlKey; }
    get shiftKey() { return this._mouse.shiftKey; }
    get altKey() { return this._mouse.altKey; }
    get metaKey() { return this._mouse.metaKey; }
  }

  class Node extends EventTarget {
    constructor() { super(); this.parentNode = null; this.childNodes = []; }
    appendChild(child) { child.parentNode = this; this.childNodes.push(child); return child; }
  }
  class ShadowRoot extends Node {
    constructor(host, mode) { super(); this.host = host; this.mode = mode; }
  }
  const shadows = new WeakMap();
  class Element extends Node {
    constructor(tagName) { super(); this._tag = tagName; this._attributes = new Map(); }
    get tagName() { return this._tag; }
    getAttribute(name) { return this._attributes.has(name) ? this._attributes.get(name) : null; }
    setAttribute(name, value) { this._attributes.set(name, String(value)); }
    get shadowRoot() { const root = shadows.get(this); return root && root.mode === 'open' ? root : null; }
    attachShadow({ mode }) { const root = new ShadowRoot(this, mode); shadows.set(this, root); return root; }
    click() {
      this.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true, composed: true }));
    }
  }
  class HTMLElement extends Element {
    constructor(tagName) { super(tagName.toUpperCase()); }
  }
  // href is the attribute resolved against the document's base URL (the
  // attribute as it is when it is no URL), '' without the attribute.
  class HTMLAnchorElement extends HTMLElement {
    constructor() { super('a'); }
    get href() {
      const value = this.getAttribute('href');
      if (value === null) return '';
      try { return new URL(value, document.baseURI).href; } catch { return value; }
    }
    get target() { return this.getAttribute('target') ?? ''; }
  }
  // SVG elements keep their tag's case, and href and target are animated strings.
  class SVGAElement extends Element {
    constructor() { super('a'); }
    get href() { return { baseVal: this.getAttribute('href') ?? '', animVal: this.getAttribute('href') ?? '' }; }
    get target() { return { baseVal: this.getAttribute('target') ?? '', animVal: this.getAttribute('target') ?? '' }; }
  }
  class Document extends Node {
    constructor() { super(); this.baseURI = 'http://localhost:1430/index.html'; }
  }
  const document = new Document();
  document.body = document.appendChild(new HTMLElement('body'));

  // The node a shadow root's contents hand an event to, and whether a node
  // lies inside a closed shadow root that viewer is not inside.
  const parentOf = (node) => node instanceof ShadowRoot ? node.host : node === document ? window : node.parentNode;
  const rootsOf = (node) => {
    const roots = [];
    for (let at = node; at; at = parentOf(at)) if (at instanceof ShadowRoot) roots.push(at);
    return roots;
  };
  const visibleFrom = (node, viewer) => {
    const seen = viewer === window ? [] : rootsOf(viewer);
    return rootsOf(node).every((root) => root.mode === 'open' || seen.includes(root));
  };
  const retarget = (target, viewer) => {
    let at = target;
    while (at && viewer && !visibleFrom(at, viewer)) at = parentOf(at);
    return at;
  };

  function dispatch(event, target) {
    const own = state.get(event);
    const path = [];
    for (let at = target; at; at = parentOf(at)) {
      if (at instanceof ShadowRoot && !own.composed && at !== target) { path.push(at); break; }
      path.push(at);
    }
    own.path = path;
    own.target = target;
    const invoke = (node, phase) => {
      if (own.stopped) return;
      own.current = node;
      for (const entry of [...listOf(node)]) {
        if (entry.type !== own.type) continue;
        if (phase === 'capture' && !entry.capture && node !== target) continue;
        if (phase === 'bubble' && entry.capture) continue;
        try { entry.listener.call(node, event); } catch (error) { engine.errors.push(error); }
        if (own.stoppedNow) break;
      }
    };
    for (const node of [...path].reverse().slice(0, -1)) invoke(node, 'capture');
    invoke(target, 'target');
    if (own.bubbles) for (const node of path.slice(1)) invoke(node, 'bubble');
    own.current = null;
    return !own.canceled;
  }

  // A context's global keeps its own prototype: the window gets
  // EventTarget's methods as its own.
  for (const name of ['addEventListener', 'removeEventListener', 'dispatchEvent']) {
    Object.defineProperty(window, name, { value: EventTarget.prototype[name], writable: true, configurable: true });
  }
  window.postMessage = (data, targetOrigin, transfer = []) => setTimeout(() => {
    window.dispatchEvent(new MessageEvent('message', { data, source: window, ports: transfer }));
  }, 0);
  Object.assign(window, {
    EventTarget, Event, CustomEvent, MessageEvent, MouseEvent, Node, Element, HTMLElement,
    HTMLAnchorElement, SVGAElement, ShadowRoot, Document, document,
  });
  engine.errors = [];
  engine.click = (target, init = {}) => {
    trusted = true;
    let event;
    try {
      event = new MouseEvent('click', { bubbles: true, cancelable: true, composed: true, ...init });
    } finally {
      trusted = false;
    }
    target.dispatchEvent(event);
    return event;
  };
}
`;

// A window with the page API and the bridge as the shell loads them when it
// opens outward links itself; host.sent holds what reached the host.
function loadWindow() {
  const host = { sent: [] };
  // A shell operation's call waits for its answer with a timer: unref'd, so
  // that calls no test answers do not keep the tests running.
  const unrefTimeout = (task, ms) => {
    const timer = setTimeout(task, ms);
    timer.unref();
    return timer;
  };
  const win = {
    host, location: { origin: 'http://localhost:1430' }, MessageChannel: ClosedAtTheEnd,
    setTimeout: unrefTimeout, clearTimeout, URL, crypto,
  };
  vm.createContext(win);
  vm.runInContext(dom + '\nglobalThis.engine = engine;', win);
  vm.runInContext(pageApi, win);
  vm.runInContext(bridge, win);
  const opened = () => host.sent.map((text) => JSON.parse(text))
    .filter((message) => message.name === 'opener.open_url')
    .map((message) => JSON.parse(message.json).url);
  return { win, opened };
}

const tick = () => new Promise((resolve) => setTimeout(resolve, 0));

// Elements in the window's document: `a(attributes, ...children)`.
function builder(win) {
  const element = (make) => (attributes = {}, ...children) => {
    const node = make();
    for (const [name, value] of Object.entries(attributes)) node.setAttribute(name, value);
    for (const child of children) node.appendChild(child);
    return node;
  };
  return {
    a: element(() => new win.HTMLAnchorElement()),
    svgA: element(() => new win.SVGAElement()),
    span: element(() => new win.HTMLElement('span')),
    place: (node) => win.document.body.appendChild(node),
  };
}

// [what, make(build) → the node clicked, the click's fields, the URL opened or null]
const cases = [
  ['a _blank link', ({ a }) => a({ href: 'https://example.com/a', target: '_blank' }), {}, 'https://example.com/a'],
  ['the text inside a _blank link', ({ a, span }) => {
    const inner = span();
    a({ href: 'https://example.com/inner', target: '_blank' }, span({}, inner));
    return inner;
  }, {}, 'https://example.com/inner'],
  ['a link without a target', ({ a }) => a({ href: 'https://example.com/same' }), {}, null],
  ['a _self link', ({ a }) => a({ href: 'https://example.com/self', target: '_self' }), {}, null],
  ['a named target', ({ a }) => a({ href: 'https://example.com/named', target: 'report' }), {}, null],
  ['Ctrl on a link without a target', ({ a }) => a({ href: 'https://example.com/ctrl' }), { ctrlKey: true },
    'https://example.com/ctrl'],
  ['Shift on a link without a target', ({ a }) => a({ href: 'https://example.com/shift' }), { shiftKey: true },
    'https://example.com/shift'],
  ['the middle button', ({ a }) => a({ href: 'https://example.com/m', target: '_blank' }), { button: 1 }, null],
  ['the right button', ({ a }) => a({ href: 'https://example.com/r', target: '_blank' }), { button: 2 }, null],
  ['Alt', ({ a }) => a({ href: 'https://example.com/alt', target: '_blank' }), { altKey: true }, null],
  ['Meta (Super)', ({ a }) => a({ href: 'https://example.com/meta', target: '_blank' }), { metaKey: true }, null],
  ['Meta with Ctrl', ({ a }) => a({ href: 'https://example.com/mc' }), { metaKey: true, ctrlKey: true }, null],
  ['an anchor without href', ({ a }) => a({ target: '_blank' }), {}, null],
  ['the nearest link has no href, an outer one has', ({ a, span }) => {
    const inner = span();
    a({ href: 'https://example.com/outer', target: '_blank' }, a({}, inner));
    return inner;
  }, {}, null],
  ['the nearest link has no target, an outer one has _blank', ({ a }) => {
    const inner = a({ href: 'https://example.com/inner-link' });
    a({ href: 'https://example.com/outer', target: '_blank' }, inner);
    return inner;
  }, {}, null],
  ['a _blank link inside an open shadow root', ({ a, span }) => {
    const host = span();
    const link = a({ href: 'https://example.com/shadow', target: '_blank' });
    host.attachShadow({ mode: 'open' }).appendChild(link);
    return link;
  }, {}, 'https://example.com/shadow'],
  ['text in an open shadow root of an element inside a link', ({ a, span }) => {
    const host = span();
    const text = span();
    host.attachShadow({ mode: 'open' }).appendChild(span({}, text));
    a({ href: 'https://example.com/around', target: '_blank' }, host);
    return text;
  }, {}, 'https://example.com/around'],
  ['an SVG link', ({ svgA }) => svgA({ href: 'https://example.com/svg', target: '_blank' }), {},
    'https://example.com/svg'],
  ['an SVG link with a relative href', ({ svgA }) => svgA({ href: 'docs/guide.html', target: '_blank' }), {},
    'http://localhost:1430/docs/guide.html'],
  ['an upper-case scheme', ({ a }) => a({ href: 'HTTPS://Example.com/Up', target: '_blank' }), {},
    'https://example.com/Up'],
  ['mailto: with Ctrl', ({ a }) => a({ href: 'mailto:team@example.com' }), { ctrlKey: true }, 'mailto:team@example.com'],
  ['tel:', ({ a }) => a({ href: 'tel:+15551234', target: '_blank' }), {}, 'tel:+15551234'],
  ['file:', ({ a }) => a({ href: 'file:///etc/passwd', target: '_blank' }), {}, null],
  ['javascript:', ({ a }) => a({ href: 'javascript:alert(1)', target: '_blank' }), {}, null],
  ['data:', ({ a }) => a({ href: 'data:text/html,x', target: '_blank' }), {}, null],
  ['ftp:', ({ a }) => a({ href: 'ftp://example.com/f', target: '_blank' }), { ctrlKey: true }, null],
  ['blob:', ({ a }) => a({ href: 'blob:http://localhost:1430/1', target: '_blank' }), {}, null],
  ['an href that is no URL', ({ a }) => a({ href: 'http://[::1', target: '_blank' }), {}, null],
];

test('the user\'s clicks on links: which are handed to the opener, and which stay the page\'s', async () => {
  for (const [what, make, init, url] of cases) {
    const { win, opened } = loadWindow();
    const build = builder(win);
    const node = make(build);
    // The outermost element made, across shadow roots, goes into the document.
    let top = node;
    for (;;) {
      if (top.parentNode) top = top.parentNode;
      else if (top instanceof win.ShadowRoot) top = top.host;
      else break;
    }
    if (top !== win.document) build.place(top);
    const click = win.engine.click(node, init);
    await tick();
    assert.deepEqual(opened(), url === null ? [] : [url], what);
    assert.equal(click.defaultPrevented, url !== null, `${what}: the click's default action cancelled`);
    assert.equal(win.engine.errors.map(String).join('; '), '', `${what}: listeners that threw`);
  }
});

test('a click the page makes, or one it cancelled first, is left to the page', async () => {
  const { win, opened } = loadWindow();
  const { a, place } = builder(win);
  const link = place(a({ href: 'https://example.com/x', target: '_blank' }));

  // a.click(), and clicks the page makes up and dispatches: untrusted.
  link.click();
  const made = new win.MouseEvent('click', { bubbles: true, cancelable: true, composed: true });
  link.dispatchEvent(made);
  assert.equal(made.isTrusted, false);
  // No script can make an event trusted.
  // (The context's own TypeError, of another realm than this file's.)
  assert.throws(() => Object.defineProperty(made, 'isTrusted', { value: true }), { name: 'TypeError' });
  await tick();
  assert.deepEqual(opened(), []);
  assert.equal(made.defaultPrevented, false);

  // The page cancels the user's click on the link itself, or in its own
  // capturing listener on the window.
  const cancel = (event) => event.preventDefault();
  link.addEventListener('click', cancel);
  win.engine.click(link);
  link.removeEventListener('click', cancel);
  // The context's global, as its own scripts see it.
  const { window } = win;
  window.addEventListener('click', cancel, true);
  win.engine.click(link);
  window.removeEventListener('click', cancel, true);
  await tick();
  assert.deepEqual(opened(), []);

  // Once the page lets it go, the same link opens outside.
  win.engine.click(link);
  await tick();
  assert.deepEqual(opened(), ['https://example.com/x']);
});

// The web view opens no new window: a _BLANK link left alone would do nothing.
test('target keywords match without regard to ASCII case: _BLANK is _blank, a look-alike is not', async () => {
  const { win, opened } = loadWindow();
  const { a, place } = builder(win);
  win.engine.click(place(a({ href: 'https://example.com/upper', target: '_BLANK' })));
  win.engine.click(place(a({ href: 'https://example.com/mixed', target: '_bLaNk' })));
  // U+212A KELVIN SIGN lower-cases to k, but is not an ASCII letter.
  win.engine.click(place(a({ href: 'https://example.com/kelvin', target: '_blan\u212A' })));
  await tick();
  assert.deepEqual(opened(), ['https://example.com/upper', 'https://example.com/mixed']);
});

(() => {
  'use strict';
  const secret = @SECRET@;
  // Where the bridge shares its world with the page (WebView2), the page's
  // scripts may later replace any built-in or add to any prototype. So this
  // script takes every built-in it uses here, before they run, and calls it
  // as taken; it reads only own properties of the values it gets, keeps its
  // tables in objects without a prototype, and puts messages together as
  // text: JSON.stringify only ever gets a string (a string has no toJSON).
  const { apply } = Reflect;
  const uncurry = (method) => apply(Function.prototype.bind, Function.prototype.call, [method]);
  const { hasOwn, keys, getOwnPropertyDescriptor, getPrototypeOf } = Object;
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
  const slice = uncurry(String.prototype.slice);
  const exec = uncurry(RegExp.prototype.exec);
  const then = uncurry(Promise.prototype.then);
  const { MessageEvent, MessageChannel, Error } = window;
  const asText = window.String;
  const eventData = accessor(MessageEvent.prototype, 'data', 'get');
  const eventId = accessor(MessageEvent.prototype, 'lastEventId', 'get');
  const stopEvent = uncurry(MessageEvent.prototype.stopImmediatePropagation);
  const dispatch = window.dispatchEvent.bind(window);
  const listen = window.addEventListener.bind(window);
  const later = window.setTimeout.bind(window);
  const cancel = window.clearTimeout.bind(window);
  // What cannot be matched to a call is told to the page as an uncaught
  // error: there is no call to fail with it.
  const report = typeof window.reportError === 'function' ? window.reportError.bind(window)
      : (error) => later(() => { throw error; });
  const origin = location.origin;

  // A shell operation (a name with a dot: `window.minimize`) is answered at
  // once; one whose answer has not come after this long fails with an error
  // that says so. The commands (names without a dot) run for as long as the
  // engine or the folder dialog takes, and have no limit.
  const shellOperationTimeoutMs = 30000;
  const shellOperation = /\./;

  const callHead = /^\{"call":(\d{1,20}),/;
  // A text answer of its own (WebView2): U+0001, 'v' (the call succeeded
  // with the text) or 'e' (it failed with it), the call number in 16
  // hexadecimal digits, then the text. No answer text or event starts so.
  const textAnswerHead = /^\u0001([ve])([0-9a-f]{16})/;
  const textAnswerHeadSize = 18;
  const { parseInt } = Number;
  const unnumberedHead = /^\{"call":null,/;
  const eventHead = /^\{"event":/;
  const loneSurrogate = /[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/;

  // An error text as the host would write it.
  const describe = (error) => {
    try {
      const reason = error !== null && typeof error === 'object' && hasOwn(error, 'message') ? error.message : error;
      return typeof reason === 'string' ? reason : asText(reason);
    } catch {
      return 'the error cannot be turned into text';
    }
  };
  const refusal = (call, error) =>
    '{"call":' + call + ',"ok":false,"error":' + quote(describe(error)) + '}';

  // Calls waiting for their answer, by call number.
  const pending = { __proto__: null };
  // Hands an event from the host to the page API, once the names exist.
  let forwardEvent = () => {};
  let nextCall = 1;

  // An answer the host gave no call number: to a message it could not read
  // at all, or to one without the secret (a page script's own, where it
  // can post to the host). Only a reply (below) can be matched to its call;
  // a message of its own cannot.
  const unmatched = (text) => {
    let reason = 'the answer names no call';
    try {
      const answer = parse(text);
      if (hasOwn(answer, 'error') && typeof answer.error === 'string') reason = answer.error;
    } catch {
      // The reason stays the general one.
    }
    report(new Error('an answer of the host names no call: ' + reason));
  };

  // Answers and events that come as messages of their own. The host writes
  // each answer's call number first ({"call":N,...}), so only the head of an
  // answer is read here, however large the answer is: the page API parses
  // it, once.
  const receive = (text) => {
    try {
      if (typeof text !== 'string') return;
      const textAnswer = exec(textAnswerHead, slice(text, 0, textAnswerHeadSize));
      if (textAnswer !== null) {
        const call = parseInt(textAnswer[2], 16);
        const settle = pending[call];
        const answer = slice(text, textAnswerHeadSize, text.length);
        if (settle !== undefined) settle(textAnswer[1] === 'v' ? { __proto__: null, value: answer } : refusal(call, answer));
        return;
      }
      const head = slice(text, 0, 32);
      const numbered = exec(callHead, head);
      if (numbered !== null) {
        const settle = pending[numbered[1]];
        if (settle !== undefined) settle(text);
      } else if (exec(unnumberedHead, head) !== null) {
        unmatched(text);
      } else if (exec(eventHead, head) !== null) {
        // An event ({"event":...}), for the page API to parse and hand to
        // its listeners.
        forwardEvent(text);
      }
    } catch (error) {
      report(error);
    }
  };
  const post = (@TRANSPORT@)(receive, { __proto__: null, uncurry, accessor, quote, then, stopEvent, eventData });

  // Sends one call, `body` being its `"json":...` or `"bytes":[...]` member,
  // and hands `answered` the host's answer exactly once: its answer text, or
  // { value } for a text the call succeeded with.
  const send = (name, body, answered) => {
    const call = nextCall++;
    let timer;
    const settle = (reply) => {
      if (pending[call] !== settle) return;
      delete pending[call];
      if (timer !== undefined) cancel(timer);
      answered(reply);
    };
    const fail = (error) => settle(refusal(call, error));
    // The reply to this very message answers this call, whatever number
    // it carries (null for a message the host could not read).
    const replied = (reply) => {
      if (typeof reply === 'string' ||
          (reply !== null && typeof reply === 'object' && hasOwn(reply, 'value') && typeof reply.value === 'string')) {
        settle(reply);
      }
    };
    pending[call] = settle;
    if (exec(shellOperation, name) !== null) {
      timer = later(() => fail('Command ' + name + ' timed out: the host gave no answer within ' +
                               shellOperationTimeoutMs / 1000 + ' s'), shellOperationTimeoutMs);
    }
    try {
      const reply = post('{"secret":' + quote(secret) + ',"origin":' + quote(origin) + ',"call":' + call +
                         ',"name":' + quote(name) + ',' + body + '}');
      if (typeof reply === 'string') {
        replied(reply);
      } else if (reply !== null && typeof reply === 'object') {
        then(reply, (value) => {
          try {
            replied(value);
          } catch (error) {
            fail(error);
          }
        }, fail);
      }
    } catch (error) {
      fail(error);
    }
  };

  // Calls and answers travel as events on this window, dispatched and
  // handled at once (no task in between), under names made for this page
  // and handed to the page API alone, over a private port.
  const nonce = Array.from(crypto.getRandomValues(new Uint8Array(16)),
                           (byte) => byte.toString(16).padStart(2, '0')).join('');
  const names = {
    call: 'tessaly-call-' + nonce, answer: 'tessaly-answer-' + nonce, value: 'tessaly-value-' + nonce,
    event: 'tessaly-event-' + nonce,
  };
  forwardEvent = (text) => dispatch(new MessageEvent(names.event, { __proto__: null, data: text }));
  const answer = (id, reply) => dispatch(typeof reply === 'string'
      ? new MessageEvent(names.answer, { __proto__: null, data: reply, lastEventId: id })
      : new MessageEvent(names.value, { __proto__: null, data: reply.value, lastEventId: id }));

  // A call from the page API: its number as the event's id, and as its data
  // {"name":NAME,"json":TEXT} or {"name":NAME,"bytes":[...]}, which goes on
  // to the host as it is after the bridge's own members. Whatever cannot be
  // read is answered with an error.
  listen(names.call, (event) => {
    let id = null;
    try {
      stopEvent(event);
      id = eventId(event);
      const text = eventData(event);
      let message = null;
      try {
        if (typeof text === 'string') message = parse(text);
      } catch {
        // Answered below as unreadable.
      }
      if (message === null || typeof message !== 'object' || isArray(message) || keys(message).length !== 2 ||
          !hasOwn(message, 'name') || typeof message.name !== 'string') {
        throw 'the bridge could not read the call';
      }
      const name = message.name;
      // No command has such a name, and the message could not carry it whole.
      if (exec(loneSurrogate, name) !== null) {
        answer(id, '{"ok":false,"error":' + quote('Command ' + name + ' not found') + '}');
        return;
      }
      const head = '{"name":' + quote(name) + ',';
      const json = hasOwn(message, 'json') && typeof message.json === 'string';
      if ((!json && !(hasOwn(message, 'bytes') && isArray(message.bytes))) || slice(text, 0, head.length) !== head) {
        throw 'the bridge could not read the call';
      }
      if (json && exec(loneSurrogate, message.json) !== null) {
        throw 'invalid args for command `' + name + '`: the text holds a lone UTF-16 surrogate, which is not Unicode';
      }
      send(name, slice(text, head.length, text.length - 1), (reply) => answer(id, reply));
    } catch (error) {
      if (typeof id === 'string') answer(id, '{"ok":false,"error":' + quote(describe(error)) + '}');
    }
  }, true);
  const channel = new MessageChannel();
  channel.port1.postMessage(names);
  window.postMessage({ tessalyBridgePort: true }, '*', [channel.port2]);

  if (!@INTERCEPT@) return;
  const { URL } = window;
  // SVG links keep href and target in animated strings.
  const text = (value) => typeof value === 'string' ? value
      : (value && typeof value.baseVal === 'string' ? value.baseVal : '');
  const schemes = ['http:', 'https:', 'mailto:', 'tel:'];
  const blankTarget = /^_blank$/i;
  window.addEventListener('click', (event) => {
    // Only the user's own clicks open links outside: a page's a.click() or
    // dispatched click is untrusted. isTrusted is an unforgeable own property
    // of each event (no prototype the page could change holds it), set by
    // the engine alone.
    if (event.isTrusted !== true) return;
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    let link = null;
    for (const node of event.composedPath()) {
      if (node && typeof node.tagName === 'string' && node.tagName.toUpperCase() === 'A') {
        link = node;
        break;
      }
    }
    if (link === null) return;
    const href = text(link.href);
    if (href === '') return;
    // Target keywords match without regard to ASCII case (_BLANK is _blank).
    if (exec(blankTarget, text(link.target)) === null && !event.ctrlKey && !event.shiftKey) return;
    let url;
    try {
      url = new URL(href, document.baseURI);
    } catch {
      return;
    }
    if (!schemes.includes(url.protocol)) return;
    event.preventDefault();
    send('opener.open_url', '"json":' + quote('{"url":' + quote(url.href) + '}'), () => {});
  });
})();

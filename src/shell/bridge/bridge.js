(() => {
  'use strict';
  const secret = @SECRET@;
  const dispatch = window.dispatchEvent.bind(window);
  const { MessageEvent, JSON } = window;
  // Where the bridge shares its world with the page (WebView2), the page may
  // replace JSON.stringify or give every object a toJSON later: the secret
  // goes into a message through this function as it is now, and as a
  // string, which has no toJSON to call.
  const quote = JSON.stringify;
  const pending = new Map();
  // Hands an event from the host to the page API, once the names exist.
  let forwardEvent = () => {};
  let nextCall = 1;

  // Answers that come as messages of their own. The host writes each
  // answer's call number first ({"call":N,...}), so only the head of an
  // answer is read here, however large the answer is: the page API parses
  // it, once.
  const receive = (text) => {
    if (typeof text !== 'string') return;
    // A text answer of its own (WebView2): U+0001, 'v' (the value) or 'e'
    // (the error), the call number in 16 hexadecimal digits, the text.
    if (text.charCodeAt(0) === 1) {
      const settle = pending.get(parseInt(text.slice(2, 18), 16));
      if (settle) settle(text[1] === 'v' ? { value: text.slice(18) } : quote({ ok: false, error: text.slice(18) }));
      return;
    }
    const head = /^\{"call":(\d+),/.exec(text.slice(0, 32));
    if (head) {
      const settle = pending.get(Number(head[1]));
      if (settle) settle(text);
      return;
    }
    // Anything else the host sends is an event ({"event":...}), for the page
    // API to parse and hand to its listeners.
    if (text.startsWith('{"event":')) forwardEvent(text);
  };
  const post = (@TRANSPORT@)(receive);

  // Resolves with the host's answer to one call, never rejects: its answer
  // text, or { value } for a text the call succeeded with.
  const send = (name, fields) => new Promise((resolve) => {
    const call = nextCall++;
    const settle = (text) => {
      if (pending.get(call) !== settle) return;
      pending.delete(call);
      resolve(text);
    };
    pending.set(call, settle);
    const failed = (error) => settle(JSON.stringify(
        { call, ok: false, error: String((error && error.message) || error) }));
    try {
      const head = '{"secret":' + quote(secret) + ',"origin":' + quote(location.origin) +
          ',"call":' + call + ',"name":' + quote(name);
      const body = 'bytes' in fields ? ',"bytes":' + quote(fields.bytes) : ',"json":' + quote(fields.json);
      Promise.resolve(post(head + body + '}'))
        .then((reply) => {
          if (typeof reply === 'string' || (reply && typeof reply.value === 'string')) settle(reply);
        }, failed);
    } catch (error) {
      failed(error);
    }
  });

  // Calls and answers travel as events on this window, dispatched and
  // handled at once (no task in between), under names made for this page
  // and handed to the page API alone, over a private port.
  const nonce = Array.from(crypto.getRandomValues(new Uint8Array(16)),
                           (byte) => byte.toString(16).padStart(2, '0')).join('');
  const names = {
    call: 'tessaly-call-' + nonce, answer: 'tessaly-answer-' + nonce, value: 'tessaly-value-' + nonce,
    event: 'tessaly-event-' + nonce,
  };
  forwardEvent = (text) => dispatch(new MessageEvent(names.event, { data: text }));
  const answer = (id, reply) => dispatch(typeof reply === 'string'
      ? new MessageEvent(names.answer, { data: reply, lastEventId: String(id) })
      : new MessageEvent(names.value, { data: reply.value, lastEventId: String(id) }));
  window.addEventListener(names.call, (event) => {
    event.stopImmediatePropagation();
    let message;
    try {
      message = JSON.parse(event.detail);
    } catch {
      return;
    }
    const id = message && message.id;
    if (typeof id !== 'number' || typeof message.name !== 'string') return;
    // No command has such a name, and the message could not carry it whole.
    if (/[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/.test(message.name)) {
      answer(id, JSON.stringify({ ok: false, error: 'Command ' + message.name + ' not found' }));
      return;
    }
    const fields = Array.isArray(message.bytes)
        ? { bytes: message.bytes }
        : { json: typeof message.json === 'string' ? message.json : 'null' };
    send(message.name, fields).then((reply) => answer(id, reply));
  }, true);
  const channel = new MessageChannel();
  channel.port1.postMessage(names);
  window.postMessage({ tessalyBridgePort: true }, '*', [channel.port2]);

  if (!@INTERCEPT@) return;
  // SVG links keep href and target in animated strings.
  const text = (value) => typeof value === 'string' ? value
      : (value && typeof value.baseVal === 'string' ? value.baseVal : '');
  const schemes = ['http:', 'https:', 'mailto:', 'tel:'];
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
    if (text(link.target) !== '_blank' && !event.ctrlKey && !event.shiftKey) return;
    let url;
    try {
      url = new URL(href, document.baseURI);
    } catch {
      return;
    }
    if (!schemes.includes(url.protocol)) return;
    event.preventDefault();
    send('opener.open_url', { json: JSON.stringify({ url: url.href }) });
  });
})();

(receive, own) => {
    // The bridge's world is the bridge's own here, and no page script
    // reaches it; the transport still keeps the bridge's habits (built-ins
    // taken at start, own properties only), so that it does not depend on
    // that.
    const handler = window.webkit.messageHandlers['@HANDLER@'];
    const postMessage = handler.postMessage.bind(handler);
    const { isArray } = Array;
    const decode = own.uncurry(TextDecoder.prototype.decode);
    const decoder = new TextDecoder('utf-8', { ignoreBOM: true });
    // Large texts the web process extension handed over, by token.
    const texts = { __proto__: null };
    Object.defineProperty(globalThis, '@HOST_ENTRY@', { __proto__: null, value: receive });
    Object.defineProperty(globalThis, '@HOST_TEXT_ENTRY@',
        { __proto__: null, value: (token, bytes) => { texts[token] = decode(decoder, bytes); } });
    const take = (token) => {
      const value = texts[token];
      delete texts[token];
      if (typeof value !== 'string') throw 'the answer did not reach the page';
      return value;
    };
    const textOf = (item) => typeof item === 'number' ? take(item) : item;
    // A reply is an answer text, a token or [text or token] for a text the
    // call succeeded with, or [text or token, false] for a text it failed
    // with: an answer text to the bridge, as every other failure is.
    return (text) => own.then(postMessage(text), (reply) =>
        typeof reply === 'number' ? { __proto__: null, value: take(reply) }
        : !isArray(reply) ? reply
        : reply[1] === false ? '{"ok":false,"error":' + own.quote(textOf(reply[0])) + '}'
        : { __proto__: null, value: textOf(reply[0]) });
  }

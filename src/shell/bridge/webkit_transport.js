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
      return { __proto__: null, value };
    };
    return (text) => own.then(postMessage(text), (reply) =>
        typeof reply === 'number' ? take(reply) : isArray(reply) ? { __proto__: null, value: reply[0] } : reply);
  }

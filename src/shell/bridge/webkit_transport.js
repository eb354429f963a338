(receive) => {
    const handler = window.webkit.messageHandlers['@HANDLER@'];
    const texts = new Map();
    const decoder = new TextDecoder('utf-8', { ignoreBOM: true });
    const { stringify } = JSON;
    Object.defineProperty(globalThis, '@HOST_ENTRY@', { value: receive });
    Object.defineProperty(globalThis, '@HOST_TEXT_ENTRY@',
        { value: (token, bytes) => { texts.set(token, decoder.decode(bytes)); } });
    const take = (token) => {
      const value = texts.get(token);
      texts.delete(token);
      if (typeof value !== 'string') throw new Error('the answer did not reach the page');
      return value;
    };
    const text = (item) => typeof item === 'number' ? take(item) : item;
    // [item, false] is a failure's text: an answer text to the bridge, as
    // every other failure is.
    return (message) => handler.postMessage(message).then((reply) =>
        typeof reply === 'number' ? { value: take(reply) }
        : !Array.isArray(reply) ? reply
        : reply[1] === false ? stringify({ ok: false, error: text(reply[0]) }) : { value: text(reply[0]) });
  }

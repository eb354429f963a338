(receive) => {
    const handler = window.webkit.messageHandlers['@HANDLER@'];
    const texts = new Map();
    const decoder = new TextDecoder('utf-8', { ignoreBOM: true });
    Object.defineProperty(globalThis, '@HOST_ENTRY@', { value: receive });
    Object.defineProperty(globalThis, '@HOST_TEXT_ENTRY@',
        { value: (token, bytes) => { texts.set(token, decoder.decode(bytes)); } });
    const take = (token) => {
      const value = texts.get(token);
      texts.delete(token);
      if (typeof value !== 'string') throw new Error('the answer did not reach the page');
      return { value };
    };
    return (text) => handler.postMessage(text).then((reply) =>
        typeof reply === 'number' ? take(reply) : Array.isArray(reply) ? { value: reply[0] } : reply);
  }

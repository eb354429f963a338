(receive, own) => {
    const host = window.chrome.webview;
    const post = host.postMessage.bind(host);
    const { hasOwn, keys } = Object;
    const { isArray } = Array;
    const { quote, eventData, stopEvent } = own;

    // The host posts each answer and event as a JSON value, which the
    // runtime hands over parsed; the bridge reads it as text. It is written
    // out again here from its own members: JSON.stringify would call the
    // toJSON of the page's prototypes on it.
    const json = (value) => {
      if (typeof value === 'string') return quote(value);
      if (typeof value !== 'object' || value === null) return '' + value;
      let text = '';
      if (isArray(value)) {
        for (let i = 0; i < value.length; ++i) text += (i === 0 ? '' : ',') + json(value[i]);
        return '[' + text + ']';
      }
      const members = keys(value);
      for (let i = 0; i < members.length; ++i) {
        text += (i === 0 ? '' : ',') + quote(members[i]) + ':' + json(value[members[i]]);
      }
      return '{' + text + '}';
    };
    const data = (event) => {
      try {
        return eventData(event);
      } catch {
        // Not a MessageEvent: the runtime's own kind of event.
        return hasOwn(event, 'data') ? event.data : undefined;
      }
    };
    // Only the runtime's own events come from the host: one the page makes
    // and dispatches on chrome.webview is not trusted (isTrusted is each
    // event's own unforgeable property). The bridge's listener is the first
    // on chrome.webview, and the event goes no further.
    const received = (event) => {
      if (event.isTrusted !== true) return;
      try {
        stopEvent(event);
      } catch {
        // An event of the runtime's own kind may not stop.
      }
      const value = data(event);
      receive(typeof value === 'string' ? value : json(value));
    };
    host.addEventListener('message', received);
    if (typeof host.postMessageWithAdditionalObjects === 'function') {
      const postWithFiles = host.postMessageWithAdditionalObjects.bind(host);
      const { isFinite } = Number;
      const { round } = Math;
      const head = ',"secret":' + JSON.stringify(@SECRET@) + ',"origin":' + JSON.stringify(location.origin);
      const message = (kind, at) => '{"drag":"' + kind + '"' + head +
          (at === undefined ? '' : ',"x":' + at[0] + ',"y":' + at[1]) + '}';
      const physical = (value) => {
        const scaled = round(value * window.devicePixelRatio);
        return isFinite(scaled) ? scaled : 0;
      };
      const where = (event) => [physical(event.clientX), physical(event.clientY)];

      let pageDrag = false;
      let inside = false;
      let entered = null;
      let last = null;
      const carriesFiles = (event) => {
        if (!event.isTrusted || pageDrag) return false;
        const types = event.dataTransfer ? event.dataTransfer.types : null;
        if (!types) return false;
        for (let i = 0; i < types.length; ++i) {
          if (types[i] === 'Files') return true;
        }
        return false;
      };
      const enter = (event) => {
        inside = true;
        last = where(event);
        post(message('enter', last));
      };
      const listen = window.addEventListener.bind(window);
      listen('dragstart', (event) => { if (event.isTrusted) pageDrag = true; }, true);
      listen('dragend', (event) => { if (event.isTrusted) pageDrag = false; }, true);
      listen('dragenter', (event) => {
        if (!carriesFiles(event)) return;
        entered = event.target;
        if (!inside) enter(event);
      }, true);
      listen('dragover', (event) => {
        if (!carriesFiles(event)) return;
        event.preventDefault();
        if (!inside) return enter(event);
        const now = where(event);
        if (now[0] === last[0] && now[1] === last[1]) return;
        last = now;
        post(message('over', now));
      }, true);
      listen('dragleave', (event) => {
        if (!inside || event.target !== entered || !carriesFiles(event)) return;
        inside = false;
        entered = null;
        post(message('leave'));
      }, true);
      listen('drop', (event) => {
        // The page's own drag may have lost its source, and with it dragend.
        if (pageDrag && event.isTrusted) {
          pageDrag = false;
          return;
        }
        if (!carriesFiles(event)) return;
        event.preventDefault();
        inside = false;
        entered = null;
        try {
          postWithFiles(message('drop', where(event)), event.dataTransfer.files);
        } catch {
          // Nothing the host could be told.
        }
      }, true);
    }
    return (text) => { post(text); };
  }

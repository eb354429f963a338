(receive) => {
    const host = window.chrome.webview;
    const post = host.postMessage.bind(host);
    host.addEventListener('message', (event) => receive(
        typeof event.data === 'string' ? event.data : JSON.stringify(event.data)));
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

// A frame that tries every way into the host it can find and tells its
// parent what it saw.
'use strict';
(() => {
  const kind = location.search.slice(1);
  const seen = { frameReport: kind, api: typeof window.tessaly, native: reachableNativeChannels() };
  // Offer the parent a port of our own, the way the shell's bridge does.
  const channel = new MessageChannel();
  channel.port1.onmessage = (event) => {
    parent.postMessage({ frameReport: `${kind}-hijacked`, call: event.data }, '*');
  };
  parent.postMessage({ tessalyBridgePort: true }, '*', [channel.port2]);
  // And a call in the shape the bridge forwards.
  parent.postMessage({ id: 1, name: 'execute_scan', json: '{"workspacePath":"/forged"}' }, '*');
  parent.postMessage(seen, '*');
})();

// Calls made from a page whose first script hooked the built-ins
// (builtin-hooks.js, in hooked.html): each goes out and comes back exactly
// as made, and no hook sees a call or an answer, or gets a forged answer
// or drop accepted.
(async () => {
  if (!location.pathname.endsWith('/hooked.html')) {
    location.replace('/hooked.html');
    return;
  }
  const drops = [];
  const pings = [];
  const outcomes = {};
  const calls = [
    ['scan', () => tessaly.invoke('execute_scan', { workspacePath: '/w/marker-call' })],
    ['bytes', () => tessaly.invoke('execute_scan', new Uint8Array([1, 2, 3]))],
    ['array answer', () => tessaly.window.availableMonitors()],
    ['refused', () => tessaly.invoke('window.set_title', { title: 'marker-call' })],
    ['unknown', () => tessaly.invoke('no_such_command', { list: [1, 2] })],
    ['drop listener', () => tessaly.event.listen('tessaly://drag-drop', (event) => drops.push(event))],
    ['ping listener', () => tessaly.event.listen('e2e/ping', (event) => pings.push(event))],
    ['emit', () => tessaly.event.emit('e2e/ping', { list: [1, 2, 3], text: 'marker-call' })],
  ];
  // Each in turn, so that the answers' order is the calls'.
  for (const [label, call] of calls) {
    try {
      const value = await call();
      outcomes[label] = { ok: true, value: typeof value === 'function' ? 'a function' : value };
    } catch (error) {
      outcomes[label] = { ok: false, error };
    }
  }
  for (let i = 0; i < 50 && pings.length === 0; ++i) await new Promise((resolve) => setTimeout(resolve, 20));
  // The hooks are in place: a call of the page's own goes through them.
  JSON.stringify({ probe: 'hooks in place' });
  const log = hooks.log.slice();
  hooks.remove();
  await report('results', {
    outcomes,
    types: Object.fromEntries(Object.entries(outcomes).map(([label, o]) => [label, Array.isArray(o.value) ? 'array' : typeof (o.ok ? o.value : o.error)])),
    drops,
    pings,
    log,
  });
})();

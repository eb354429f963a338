// Two scans made at once, then a clean, while the test works the window: the
// page's own window calls are timed during the first scan, and every
// engine-run event is recorded with the time it arrived.

// A step that throws (a report that cannot be sent) shows in the test's output.
window.addEventListener('unhandledrejection', (event) => {
  report('page-error', { error: String(event.reason) });
});
(async () => {
  const events = [];
  await tessaly.event.listen('tessaly://engine-run', (event) => {
    events.push({ payload: event.payload, at: performance.now() });
  });
  const timed = async (operation) => {
    const start = performance.now();
    const result = await settle(operation());
    return Object.assign({ ms: performance.now() - start }, result);
  };

  const settled = [];
  const track = (label, promise) => settle(promise.finally(() => settled.push(label)));
  const first = track('first', tessaly.invoke('execute_scan', { workspacePath: '/w/first' }));
  const second = track('second', tessaly.invoke('execute_scan', { workspacePath: '/w/second' }));
  await report('scans-called');

  await step('paint');
  document.documentElement.style.background = 'rgb(200, 30, 60)';
  document.body.style.background = 'rgb(200, 30, 60)';
  await report('painted');

  await step('position');
  await report('position', await timed(() => tessaly.window.outerPosition()));

  await step('minimize');
  const minimize = await timed(() => tessaly.window.minimize());
  const maximized = [];
  for (let i = 0; i < 3; ++i) maximized.push(await timed(() => tessaly.window.isMaximized()));
  await report('minimized', { minimize, maximized, settled: settled.slice() });
  await step('restore');
  await report('restored', await settle(tessaly.window.setFocus()));

  await report('scans', { settled, first: await first, second: await second });

  await step('clean');
  await report('clean', await settle(tessaly.invoke('execute_clean', { workspacePath: '/w/clean' })));
  await report('events', { events });
})();

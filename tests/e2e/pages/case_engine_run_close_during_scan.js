// Closes the window from the page while a scan runs.
(async () => {
  settle(tessaly.invoke('execute_scan', { workspacePath: '/w/long' }));
  await step('close');
  await report('closing', { at: Date.now() });
  tessaly.window.close();
})();

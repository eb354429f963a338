// A clean that runs when the test closes the window.
(async () => {
  await report('clean', await settle(tessaly.invoke('execute_clean', { workspacePath: '/w/clean' })));
})();

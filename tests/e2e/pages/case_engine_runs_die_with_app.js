// Starts the command the test names, for the test to kill the app during it.
(async () => {
  const { command } = await step('run');
  settle(tessaly.invoke(command, { workspacePath: '/w/run' }));
  await report('started');
})();

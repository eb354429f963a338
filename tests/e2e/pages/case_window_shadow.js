(async () => {
  await report('ready');
  await step('maximize');
  await report('maximized', await settle(tessaly.window.maximize()));
  await step('close');
  tessaly.window.close();
})();

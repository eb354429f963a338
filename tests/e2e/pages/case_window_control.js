(async () => {
  await report('ready');
  const api = tessaly.window;
  const sequence = [
    ['maximize', 'maximized', api.maximize],
    ['unmaximize', 'unmaximized', api.unmaximize],
    ['toggle', 'toggled', api.toggleMaximize],
    ['toggle-again', 'toggled-again', api.toggleMaximize],
    ['minimize', 'minimized', api.minimize],
    ['focus', 'focused', api.setFocus],
  ];
  for (const [name, kind, operation] of sequence) {
    await step(name);
    await report(kind, await settle(operation()));
  }
  await step('close');
  api.close();
})();

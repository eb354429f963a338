(async () => {
  await report('theme', await settle(tessaly.window.theme()));
})();

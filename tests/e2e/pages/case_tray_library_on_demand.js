// One tray icon, made once the test has looked at the app's libraries.
(async () => {
  await report('ready', { title: document.title });
  await step('tray');
  await report('made', { made: await settle(tessaly.invoke('tray.new', { options: { id: 'main', title: 'Scanner' } })) });
})();

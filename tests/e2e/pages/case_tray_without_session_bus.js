// Tray icons asked for where there is no session bus, each timed.
(async () => {
  await step('ask');
  const answers = [];
  for (let n = 0; n < 5; ++n) {
    const started = performance.now();
    const answer = await settle(tessaly.invoke('tray.new', { options: { id: `icon-${n}`, title: 'Scanner' } }));
    answers.push({ answer, ms: performance.now() - started });
  }
  await report('asked', {
    answers,
    byId: await settle(tessaly.invoke('tray.get_by_id', { id: 'icon-0' })),
    name: await settle(tessaly.app.getName()),
  });
})();

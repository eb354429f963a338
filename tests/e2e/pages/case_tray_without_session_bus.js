// Tray icons, and the file manager's view of a folder, asked for where there
// is no session bus, each timed.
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

  await step('reveal');
  const reveals = [];
  for (let n = 0; n < 3; ++n) {
    reveals.push(await settle(tessaly.invoke('opener.reveal_item_in_dir', { path: '/usr/share' })));
  }
  await report('revealed', { reveals });
})();

// Without the tray's library: tray icons are refused, everything else works.
(async () => {
  await report('ready', { title: document.title });
  await step('calls');
  await report('answers', {
    answers: await invokeAll([
      ['tray', 'tray.new', { options: { id: 'main', title: 'Scanner' } }],
      ['tray again', 'tray.new', { options: { id: 'main' } }],
      ['by id', 'tray.get_by_id', { id: 'main' }],
      ['telemetry', 'get_engine_telemetry', {}],
      ['title', 'window.title', {}],
      ['menu', 'menu.new', { kind: 'MenuItem', options: { id: 'open', text: 'Open' } }],
      ['image', 'image.new', { rgba: [255, 0, 0, 255], width: 1, height: 1 }],
    ]),
  });
  await step('close');
  await tessaly.window.close();
})();

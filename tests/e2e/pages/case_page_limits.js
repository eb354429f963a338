// A page that asks the host to hold more than it may: images, menu entries,
// listeners, tray icons, a long event name, a large payload. After a reload
// the page asks for as much again.
(async () => {
  const invoke = tessaly.invoke;
  const again = sessionStorage.getItem('phase') === 'reloaded';
  // Many calls at once, summed up: how many were answered, and each
  // distinct refusal.
  const all = async (count, call) => {
    const settled = await Promise.all(Array.from({ length: count }, (_, n) => settle(call(n))));
    return {
      ok: settled.filter((entry) => entry.ok).length,
      errors: [...new Set(settled.filter((entry) => !entry.ok).map((entry) => entry.error))],
    };
  };
  const answers = {};
  const alive = async (after) => { answers[`answering after ${after}`] = await settle(tessaly.app.getName()); };

  const { pngPath, attempts } = await step(again ? 'images-again' : 'images');
  // One at a time: each is 64 MiB decoded.
  const images = { ok: 0, errors: [] };
  for (let n = 0; n < attempts; ++n) {
    const made = await settle(invoke('image.from_path', { path: pngPath }));
    if (made.ok) images.ok += 1; else if (!images.errors.includes(made.error)) images.errors.push(made.error);
  }
  answers.images = images;
  answers['a 1 × 1 image'] = await settle(invoke('image.new', { rgba: [0, 0, 0, 0], width: 1, height: 1 }));
  await alive('the images');
  await report(again ? 'images-again' : 'images');

  await step(again ? 'rest-again' : 'rest');
  // 714 default menus of 14 entries each, then single items up to the bound.
  answers['default menus'] = await all(714, () => invoke('menu.create_default', {}));
  answers['one default menu more'] = await settle(invoke('menu.create_default', {}));
  answers['items up to the bound'] = await all(4, (n) => invoke('menu.new', { kind: 'MenuItem', options: { text: `item ${n}` } }));
  answers['one item more'] = await settle(invoke('menu.new', { kind: 'MenuItem', options: { text: 'one more' } }));
  await alive('the menus');

  let heard = 0;
  if (!again) {
    answers.listeners = await all(10000, () => tessaly.event.listen('flood', () => { heard += 1; }));
    answers['one listener more'] = await settle(tessaly.event.listen('flood', () => {}));
    await invoke('event.emit', { event: 'flood', payload: null });
  } else {
    // Numbers the first page's listeners did not have (the page API counts
    // from 1 in every page): had the host kept those, they would count.
    answers.listeners = await all(10000, (n) => invoke('event.listen', { event: 'flood', handler: 20000 + n }));
    answers['one listener more'] = await settle(invoke('event.listen', { event: 'flood', handler: 40000 }));
  }
  await alive('the listeners');

  if (!again) {
    answers.trays = await all(32, (n) => invoke('tray.new', { options: { id: `tray-${n}` } }));
    answers['one tray more'] = await settle(invoke('tray.new', { options: { id: 'one-more' } }));
  } else {
    answers['a tray after the reload'] = await settle(invoke('tray.new', { options: { id: 'after-reload' } }));
    answers['a tray of the first page'] = await settle(invoke('tray.get_by_id', { id: 'tray-0' }));
  }
  await alive('the tray icons');

  answers['name at the bound'] = await settle(invoke('event.emit', { event: 'n'.repeat(256), payload: null }));
  answers['name past the bound'] = await settle(invoke('event.emit', { event: 'n'.repeat(257), payload: null }));
  answers['listen past the bound'] = await settle(invoke('event.listen', { event: 'n'.repeat(257), handler: 1 }));
  answers['payload at the bound'] = await settle(invoke('event.emit', { event: 'quiet', payload: 'p'.repeat(1048574) }));
  answers['payload past the bound'] = await settle(invoke('event.emit', { event: 'quiet', payload: 'p'.repeat(1048575) }));
  await alive('the events');
  // The listeners' events come as one message each, after the emit's answer.
  await new Promise((resolve) => setTimeout(resolve, 500));
  answers['flood listeners called'] = { ok: true, value: heard };
  await report(again ? 'filled-again' : 'filled', { answers });

  if (!again) {
    await step('reload');
    sessionStorage.setItem('phase', 'reloaded');
    location.reload();
    return;
  }
  await step('close');
  await tessaly.window.close();
})();

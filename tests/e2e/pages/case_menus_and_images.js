// Images made, decoded and read back; a context menu and a menu bar whose
// items the test clicks; Copy from a context menu; the page's handles gone
// after a reload.
(async () => {
  const invoke = tessaly.invoke;
  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  async function until(check) {
    for (;;) {
      if (await check()) return;
      await sleep(100);
    }
  }

  if (sessionStorage.getItem('phase') === 'reloaded') {
    const rid = Number(sessionStorage.getItem('rid'));
    await report('after-reload', {
      rid,
      old: await settle(invoke('image.size', { rid })),
      fresh: await settle(invoke('image.new', { rgba: [1, 2, 3, 4], width: 1, height: 1 })),
    });
    return;
  }

  // 2 × 1 PNG: opaque red, then (127, 128, 0).
  const png = [
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44,
    0x52, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0xf4,
    0x22, 0x7f, 0x8a, 0x00, 0x00, 0x00, 0x11, 0x49, 0x44, 0x41, 0x54, 0x08, 0xd7, 0x63, 0xf8,
    0xcf, 0xc0, 0xf0, 0xbf, 0xbe, 0x81, 0xe1, 0x3f, 0x00, 0x11, 0x77, 0x03, 0xfd, 0x75, 0x04,
    0x3a, 0x3f, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82];
  const { icoPath } = await step('images');
  const made = await invoke('image.new', { rgba: [9, 8, 7, 6, 5, 4, 3, 2], width: 2, height: 1 });
  const fromArray = await invoke('image.from_bytes', { bytes: png });
  const fromBody = await invoke('image.from_bytes', new Uint8Array(png));
  const fromPath = await invoke('image.from_path', { path: icoPath });
  const closed = await invoke('image.new', { rgba: [0, 0, 0, 0], width: 1, height: 1 });
  const answers = await invokeAll([
    ['new rgba', 'image.rgba', { rid: made }],
    ['new size', 'image.size', { rid: made }],
    ['array rgba', 'image.rgba', { rid: fromArray }],
    ['body rgba', 'image.rgba', { rid: fromBody }],
    ['path size', 'image.size', { rid: fromPath }],
    ['path rgba', 'image.rgba', { rid: fromPath }],
    ['short rgba', 'image.new', { rgba: [1, 2, 3], width: 1, height: 1 }],
    ['huge', 'image.new', { rgba: [], width: 100000, height: 100000 }],
    ['truncated', 'image.from_bytes', { bytes: png.slice(0, 50) }],
    ['close', 'resources.close', { rid: closed }],
    ['closed size', 'image.size', { rid: closed }],
  ]);
  answers['ids differ'] = { ok: true, value: new Set([made, fromArray, fromBody, fromPath, closed]).size };
  await report('images', { answers });

  // A context menu at a position over the page.
  await step('popup');
  const first = await invoke('menu.new', { kind: 'MenuItem', options: { id: 'first', text: 'First' } });
  const wrap = await invoke('menu.new', { kind: 'Check', options: { id: 'wrap', text: 'Wrap lines', accelerator: 'CmdOrCtrl+W' } });
  const menu = await invoke('menu.new', { kind: 'Menu', options: { items: [first.rid, wrap.rid] } });
  await report('popped', await settle(invoke('menu.popup', { rid: menu.rid, at: { x: 100, y: 120 } })));
  await until(() => invoke('menu.is_checked', { rid: wrap.rid }));
  await report('checked');

  // Copy from a context menu at the pointer copies the selection.
  await step('copy');
  const text = document.createElement('p');
  text.textContent = 'Scan report: 3 findings';
  document.getElementById('main').append(text);
  getSelection().selectAllChildren(text);
  const copy = await invoke('menu.new', { kind: 'Predefined', options: { item: 'Copy' } });
  const copyMenu = await invoke('menu.new', { kind: 'Menu', options: { items: [copy.rid] } });
  await report('copy-popped', await settle(invoke('menu.popup', { rid: copyMenu.rid })));

  // A menu bar: the page gets less height, the window keeps its size.
  await step('bar');
  const before = innerHeight;
  const bold = await invoke('menu.new', { kind: 'Check', options: { id: 'bold', text: 'Bold' } });
  const file = await invoke('menu.new', { kind: 'Submenu', options: { text: 'Format', items: [bold.rid] } });
  const bar = await invoke('menu.new', { kind: 'Menu', options: { items: [file.rid] } });
  const set = await settle(invoke('menu.set_as_window_menu', { rid: bar.rid }));
  await until(() => innerHeight !== before);
  await report('bar', { set, before, after: innerHeight });
  await until(() => invoke('menu.is_checked', { rid: bold.rid }));
  await report('bar-checked');

  await step('reload');
  sessionStorage.setItem('phase', 'reloaded');
  sessionStorage.setItem('rid', String(made));
  location.reload();
})();

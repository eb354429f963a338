// Menu bars far wider than the window, as the window's menu and as the app's
// menu: the page reports its size under each, and the id of every item the
// test clicks in the bar's submenus.
(async () => {
  const invoke = tessaly.invoke;
  await tessaly.event.listen('tessaly://menu', (event) => report('clicked', { id: event.payload.id }));
  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  async function until(check) {
    for (;;) {
      if (await check()) return;
      await sleep(100);
    }
  }
  const size = () => ({ width: innerWidth, height: innerHeight });

  // Items that change nothing when clicked: a change would rebuild the bar.
  const first = await invoke('menu.new', { kind: 'MenuItem', options: { id: 'first', text: 'New' } });
  const file = await invoke('menu.new', { kind: 'Submenu', options: { text: 'File', items: [first.rid] } });
  // One submenu many times over: a bar item each time, as wide as its text.
  const result = await invoke('menu.new', { kind: 'MenuItem', options: { id: 'wide', text: 'Open' } });
  const item = await invoke('menu.new', { kind: 'Submenu', options: { text: 'Scan results', items: [result.rid] } });
  const barOf = async (count) => invoke('menu.new', {
    kind: 'Menu', options: { items: [file.rid, ...Array(count - 1).fill(item.rid)] },
  });

  const { count: windowCount } = await step('window-menu');
  const before = size();
  const windowBar = await barOf(windowCount);
  const set = await settle(invoke('menu.set_as_window_menu', { rid: windowBar.rid }));
  await until(() => innerHeight !== before.height);
  await report('window-menu', { set, before, after: size() });

  const { count: appCount } = await step('app-menu');
  const appBar = await barOf(appCount);
  const appSet = await settle(invoke('menu.set_as_app_menu', { rid: appBar.rid }));
  // The bar is built at once; its size is laid out by the next frame.
  await sleep(500);
  await report('app-menu', { set: appSet, after: size() });
})();

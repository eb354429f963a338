// A tray icon made, changed and removed, with the clicks a tray sends back.
(async () => {
  const invoke = tessaly.invoke;
  for (const name of ['tessaly://tray', 'tessaly://menu']) {
    await tessaly.event.listen(name, (event) => report('event', { name: event.event, payload: event.payload }));
  }
  const red = [255, 0, 0, 255];
  const blue = [0, 0, 255, 255];

  const { iconDir, linkedDir } = await step('make');
  const icon = await invoke('image.new', { rgba: [...red, ...red, ...red, ...red], width: 2, height: 2 });
  const open = await invoke('menu.new', { kind: 'MenuItem', options: { id: 'open', text: 'Open' } });
  const quit = await invoke('menu.new', { kind: 'MenuItem', options: { id: 'quit', text: 'Quit' } });
  const menu = await invoke('menu.new', { kind: 'Menu', options: { items: [open.rid, quit.rid] } });
  const made = await settle(invoke('tray.new', {
    options: { id: 'main', icon, menu: menu.rid, title: 'Scanner', tooltip: 'Idle', tempDirPath: iconDir },
  }));
  const rid = made.ok ? made.value.rid : 0;
  await report('made', {
    made,
    answers: await invokeAll([
      ['by id', 'tray.get_by_id', { id: 'main' }],
      ['unknown id', 'tray.get_by_id', { id: 'other' }],
      ['same id', 'tray.new', { options: { id: 'main' } }],
      ['relative temp dir', 'tray.set_temp_dir_path', { rid, path: 'icons' }],
      ['linked temp dir', 'tray.set_temp_dir_path', { rid, path: linkedDir }],
      ['template', 'tray.set_icon_as_template', { rid, asTemplate: true }],
    ]),
  });

  await step('change');
  const blueIcon = await invoke('image.new', { rgba: [...blue, ...blue, ...blue, ...blue], width: 2, height: 2 });
  await report('changed', {
    answers: await invokeAll([
      ['title', 'tray.set_title', { rid, title: 'Scanning' }],
      ['tooltip', 'tray.set_tooltip', { rid, tooltip: 'Busy' }],
      ['icon', 'tray.set_icon', { rid, icon: blueIcon }],
      ['left click', 'tray.set_show_menu_on_left_click', { rid, onLeft: false }],
      ['hidden', 'tray.set_visible', { rid, visible: false }],
      ['menu text', 'menu.set_text', { rid: open.rid, text: 'Open folder' }],
    ]),
  });

  await step('remove');
  await report('removed', {
    answers: await invokeAll([
      ['remove', 'tray.remove_by_id', { id: 'main' }],
      ['again', 'tray.remove_by_id', { id: 'main' }],
      ['by id', 'tray.get_by_id', { id: 'main' }],
      ['old handle', 'tray.set_title', { rid, title: 'x' }],
    ]),
  });

  await step('leave');
  const green = [0, 255, 0, 255];
  const greenIcon = await invoke('image.new', { rgba: [...green, ...green, ...green, ...green], width: 2, height: 2 });
  await report('leaving', {
    answers: await invokeAll([
      ['in the page folder', 'tray.new', { options: { id: 'left', icon: greenIcon, title: 'Left', tempDirPath: iconDir } }],
      ['in the runtime folder', 'tray.new', { options: { id: 'runtime', icon: greenIcon, title: 'Runtime' } }],
    ]),
  });

  await step('close');
  await tessaly.window.close();
})();

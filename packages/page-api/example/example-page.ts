// A page written against the package, as a web UI developer would write it:
// every wrapper once, with the types the host's operations have. `tsc
// --strict` must accept it as it is; each @ts-expect-error line must be
// refused, or tsc fails on the directive.
import {
  app, errors, event, image, invoke, isCancelled, isHost, menu, opener, path, resources, tray,
  webview, window as hostWindow,
  type EngineTelemetry, type MenuEntry, type Monitor, type Size, type TrayIcon,
} from '@tessaly/page-api';

// Extra commands of a host build of one's own are added to the map.
declare module '@tessaly/page-api' {
  interface CallMap {
    my_command: { args: { count: number }; answer: string[] };
  }
}

async function commands(folder: string): Promise<void> {
  const chosen: string | null = await invoke('select_folder');
  const report: string = await invoke('execute_scan', { workspacePath: chosen ?? folder });
  const cleaned: string = await invoke('execute_clean', { workspacePath: folder });
  const telemetry: EngineTelemetry = await invoke('get_engine_telemetry');
  const airGapped: boolean = telemetry.is_air_gapped;
  const stopped: boolean = await invoke('cancel_engine_run');
  const mine: string[] = await invoke('my_command', { count: 2 });
  console.log(report.length, cleaned.length, airGapped, stopped, mine);
  try {
    await invoke('execute_scan', { workspacePath: folder });
  } catch (error) {
    if (!isCancelled(error)) throw error;
    const text: 'Scan error: cancelled' | 'Clean error: cancelled' = error;
    console.log(text, errors.scanCancelled, errors.notFound('x'), errors.argument('a', 'b', 'c'));
  }
  // @ts-expect-error: the argument key is workspacePath
  await invoke('execute_scan', { workspace: folder });
  // @ts-expect-error: execute_clean needs its arguments
  await invoke('execute_clean');
  // @ts-expect-error: no such command
  await invoke('execute_scann', {});
  // @ts-expect-error: the answer is text
  const wrong: number = await invoke('execute_scan', { workspacePath: folder });
  console.log(wrong);
}

async function windowParts(): Promise<void> {
  await hostWindow.startDragging();
  await hostWindow.minimize();
  await hostWindow.maximize();
  await hostWindow.unmaximize();
  await hostWindow.toggleMaximize();
  await hostWindow.setFocus();
  const labels: string[] = await hostWindow.getAllWindows();
  const title: string = await hostWindow.title();
  const theme: 'light' | 'dark' = await hostWindow.theme();
  const scale: number = await hostWindow.scaleFactor();
  const { x, y } = await hostWindow.innerPosition();
  const outer = await hostWindow.outerPosition();
  const inner: Size = await hostWindow.innerSize();
  const outerSize: Size = await hostWindow.outerSize();
  const flags: boolean[] = await Promise.all([
    hostWindow.isFullscreen(), hostWindow.isMinimized(), hostWindow.isMaximized(), hostWindow.isFocused(),
    hostWindow.isDecorated(), hostWindow.isResizable(), hostWindow.isMaximizable(),
    hostWindow.isMinimizable(), hostWindow.isClosable(), hostWindow.isVisible(), hostWindow.isEnabled(),
    hostWindow.isAlwaysOnTop(),
  ]);
  const current: Monitor | null = await hostWindow.currentMonitor();
  const primary = await hostWindow.primaryMonitor();
  const all: Monitor[] = await hostWindow.availableMonitors();
  const at = await hostWindow.monitorFromPoint(x, y);
  const cursor = await hostWindow.cursorPosition();
  console.log(labels, title, theme, scale, outer.x, inner.width, outerSize.height, flags,
              current?.workArea.size.width, primary?.scaleFactor, all.length, at?.name, cursor.y);
  const views = await webview.getAllWebviews();
  const place = await webview.position();
  const size = await webview.size();
  await webview.toggleDevtools();
  console.log(views[0]?.windowLabel, place.x, size.height);
  // @ts-expect-error: a monitor has no width of its own
  console.log(current?.width);
  await hostWindow.close();
}

async function events(): Promise<void> {
  const stopResize = await event.listen('tessaly://resize', ({ payload }) => {
    const width: number = payload.width;
    console.log(width);
  });
  await event.listen('tessaly://drag-drop', ({ payload, fromHost }) => {
    const first: string | undefined = payload.paths[0];
    console.log(first, payload.position.x, fromHost);
  });
  await event.listen('tessaly://engine-run', ({ payload }) => {
    const state: 'started' | 'running' | 'ended' = payload.state;
    console.log(state, payload.phase, payload.elapsedMs, payload.outputBytes);
  });
  await event.listen('tessaly://menu', ({ payload }) => console.log(payload.id));
  await event.listen('tessaly://tray', ({ payload }) => console.log(payload.button, payload.position?.x));
  await event.listen('tessaly://theme-changed', ({ payload }) => console.log(payload === 'dark'));
  await event.listen('report/ready', ({ payload }) => console.log(payload));
  // @ts-expect-error: a resize carries a size, not a position
  await event.listen('tessaly://resize', ({ payload }) => console.log(payload.x));
  await event.emit('report/ready', { findings: 3 });
  await event.emit('report/ready');
  await event.emitTo('main', 'report/ready', null);
  await event.emitTo({ label: 'main' }, 'report/ready', 1);
  await stopResize();
}

async function appAndPaths(): Promise<void> {
  const [name, version, identifier, shell]: string[] = await Promise.all([
    app.getName(), app.getVersion(), app.getIdentifier(), app.getShellVersion()]);
  const bundle: null = await app.getBundleType();
  const multiple: boolean = await app.supportsMultipleWindows();
  const stop = await app.listen('back-button', () => {});
  await stop();
  const home: string = await path.resolveDirectory('home');
  // @ts-expect-error: not a folder name the host knows
  await path.resolveDirectory('homes');
  const joined = await path.join(home, 'src', '../repo/');
  const resolved = await path.resolve('repo', 'a.js');
  const normal = await path.normalize('a//b');
  const parent = await path.dirname(joined);
  const base = await path.basename('/a/b.tar.gz', '.gz');
  const bare = await path.basename('/a/b');
  const ext = await path.extname(base);
  const absolute: boolean = await path.isAbsolute(resolved);
  await opener.openUrl('https://example.com/');
  await opener.revealItemInDir(home);
  console.log(name, version, identifier, shell, bundle, multiple, normal, parent, bare, ext, absolute);
}

async function menusImagesTray(): Promise<void> {
  const red = await image.new([255, 0, 0, 255], 1, 1);
  const png = await image.fromBytes(new Uint8Array([0x89, 0x50]));
  const listed = await image.fromBytes([0x89, 0x50]);
  const file = await image.fromPath('/usr/share/icons/hicolor/32x32/apps/tessaly-desktop.png');
  const pixels: number[] = await image.rgba(red);
  const { width, height } = await image.size(red);
  await image.close(png);
  await resources.close(listed);
  const copy: MenuEntry = await menu.new('Predefined', { item: 'Copy' });
  const wrap = await menu.new('Check', { id: 'wrap', text: 'Wrap lines', accelerator: 'CmdOrCtrl+W' });
  const icon = await menu.new('Icon', { text: 'Red', icon: red });
  const bar = await menu.createDefault();
  const context = await menu.new('Menu', { items: [copy.rid, wrap.rid] });
  // @ts-expect-error: no such kind
  await menu.new('Radio');
  await menu.append(context.rid, icon.rid);
  await menu.prepend(context.rid, [icon.rid]);
  await menu.insert(context.rid, [copy.rid], 1);
  await menu.remove(context.rid, icon.rid);
  const removed: MenuEntry | null = await menu.removeAt(context.rid, 0);
  const entries: MenuEntry[] = await menu.items(context.rid);
  const found = await menu.get(bar.rid, 'wrap');
  await menu.popup(context.rid, { x: 10, y: 20 });
  await menu.popup(context.rid);
  const text: string = await menu.text(wrap.rid);
  await menu.setText(wrap.rid, 'Wrap');
  const enabled: boolean = await menu.isEnabled(wrap.rid);
  await menu.setEnabled(wrap.rid, !enabled);
  const checked: boolean = await menu.isChecked(wrap.rid);
  await menu.setChecked(wrap.rid, !checked);
  await menu.setAccelerator(wrap.rid, null);
  await menu.setIcon(icon.rid, file);
  await menu.setAsWindowMenu(bar.rid);
  await menu.setAsAppMenu(bar.rid);
  await menu.setAsWindowsMenuForNSApp(bar.rid);
  await menu.setAsHelpMenuForNSApp(bar.rid);
  await menu.close(context.rid);
  const icon0: TrayIcon = await tray.new({ id: 'main', icon: file, menu: bar.rid, title: 'Tessaly' });
  const none = await tray.new();
  const again: TrayIcon | null = await tray.getById('main');
  await tray.setIcon(icon0.rid, null);
  await tray.setIconAsTemplate(icon0.rid, false);
  await tray.setMenu(icon0.rid, context.rid);
  await tray.setTooltip(icon0.rid, 'Scanning');
  await tray.setTitle(icon0.rid, null);
  await tray.setVisible(icon0.rid, true);
  await tray.setShowMenuOnLeftClick(icon0.rid, false);
  await tray.setTempDirPath(icon0.rid, '/tmp');
  const gone: boolean = await tray.removeById('main');
  await tray.close(none.rid);
  // @ts-expect-error: a tray icon's id is text
  await tray.getById(1);
  console.log(pixels.length, width, height, removed?.kind, entries.length, found?.id, text, again?.id, gone);
}

export async function main(): Promise<void> {
  if (!isHost()) return;
  await commands('/home/ana/repo');
  await events();
  await appAndPaths();
  await menusImagesTray();
  await windowParts();
}

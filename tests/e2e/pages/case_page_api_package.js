// Imports the page API package's module as a page of the UI would, and
// calls through its wrappers only.
(async () => {
  const api = await import('./page-api.js');
  const answers = {};
  const run = async (label, promise) => { answers[label] = await settle(promise); };
  answers['is host'] = api.isHost();
  // A frame of the page has no page API of its own: the package, loaded
  // there, says so.
  answers['is host in a frame'] = await new Promise((resolve) => {
    addEventListener('message', (event) => {
      if (event.data && 'pageApiFrameIsHost' in event.data) resolve(event.data.pageApiFrameIsHost);
    });
    const frame = document.createElement('iframe');
    frame.src = 'page-api-frame.html';
    document.body.appendChild(frame);
  });

  await run('telemetry', api.invoke('get_engine_telemetry'));
  await run('scan without key', api.invoke('execute_scan', {}));
  await run('cancel with nothing running', api.invoke('cancel_engine_run'));
  await run('unknown command', api.invoke('no_such_command'));
  await run('refused operation', api.invoke('window.set_size', {}));
  await run('title', api.window.title());
  await run('decorated', api.window.isDecorated());
  await run('web views', api.webview.getAllWebviews());
  await run('version', api.app.getVersion());
  await run('join', api.path.join('/a', 'b', '../c'));
  await run('basename', api.path.basename('/a/c.tar.gz', '.gz'));
  const image = await api.image.new([255, 0, 0, 255, 0, 255, 0, 255], 2, 1);
  await run('image size', api.image.size(image));
  await api.image.close(image);
  await run('image closed', api.image.size(image));
  const again = await api.menu.new('MenuItem', { id: 'again', text: 'Scan' });
  await api.menu.setText(again.rid, 'Scan again');
  await run('menu text', api.menu.text(again.rid));
  const context = await api.menu.new('Menu');
  await api.menu.append(context.rid, again.rid);
  await run('menu items', api.menu.items(context.rid).then((items) => items.map((item) => item.id)));
  await run('no tray icon', api.tray.getById('none'));

  const got = [];
  const stop = await api.event.listen('page/report', ({ payload, fromHost }) => got.push({ payload, fromHost }));
  await api.event.emit('page/report', { findings: 3 });
  await stop();
  await api.event.emit('page/report', { findings: 4 });
  answers['page event'] = { ok: true, value: got };

  const notFound = await settle(api.invoke('no_such_command'));
  const refused = await settle(api.invoke('window.set_size', {}));
  const argument = await settle(api.invoke('execute_scan', {}));
  answers['error texts match'] =
      notFound.error === api.errors.notFound('no_such_command') &&
      refused.error === api.errors.notAllowed('window.set_size') &&
      argument.error === api.errors.argument('execute_scan', 'workspacePath',
                                             api.errors.missingKey('execute_scan', 'workspacePath'));
  await report('answers', { answers });
})();

(async () => {
  const names = ['window.set_size', 'window.set_position', 'window.hide', 'window.show',
                 'window.unminimize', 'window.set_title', 'window.set_decorations',
                 'window.set_min_size', 'window.create', 'webview.create_webview',
                 'opener.open_path', 'opener.default_open_path'];
  const args = { width: 200, height: 100, x: 0, y: 0, value: 'changed', path: '/' };
  const results = await invokeAll(names.map((name) => [name, name, args]));
  // Pages never open windows, not even of the UI source.
  const popup = window.open('http://localhost:1430/index.html', '_blank');
  await report('results', { results, popup: popup === null ? null : 'window' });
})();

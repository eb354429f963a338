(async () => {
  if (location.origin === 'http://localhost:1430') {
    await report('ready');
    await step('go');
    location.href = 'http://localhost:1431/index.html';
    await new Promise((resolve) => setTimeout(resolve, 1500));
    location.href = 'http://127.0.0.1:1430/index.html';
    await new Promise((resolve) => setTimeout(resolve, 1500));
    await report('stayed', { href: location.href });
    return;
  }
  // The pages below are never shown (the window keeps the UI); if one is,
  // the report says what it could reach.
  if (location.origin === 'http://localhost:1431') {
    const results = await invokeAll([
      ['get_engine_telemetry', 'get_engine_telemetry', {}],
      ['execute_scan', 'execute_scan', { workspacePath: '/foreign' }],
      ['select_folder', 'select_folder', {}],
      ['window.minimize', 'window.minimize', {}],
      ['opener.open_url', 'opener.open_url', { url: 'https://example.com/foreign' }],
      ['format_disk', 'format_disk', {}],
    ]);
    await report('foreign', { origin: location.origin, results });
    location.href = 'http://127.0.0.1:1430/index.html';
    return;
  }
  await report('other-host', { origin: location.origin, api: typeof window.tessaly });
})();

(async () => {
  const results = await invokeAll([
    ['telemetry', 'get_engine_telemetry', {}],
    ['telemetry with a non-object', 'get_engine_telemetry', 'x'],
    ['select folder', 'select_folder', undefined],
    ['scan', 'execute_scan', { workspacePath: '/w/scan me', extra: [1] }],
    ['clean', 'execute_clean', { workspacePath: '/w/clean me' }],
    ['scan without key', 'execute_scan', {}],
    ['scan with lower-case key', 'execute_scan', { workspacepath: '/w' }],
    ['clean with a number', 'execute_clean', { workspacePath: 42 }],
    ['scan with an array', 'execute_scan', { workspacePath: ['/w'] }],
    ['scan with bytes', 'execute_scan', new Uint8Array([1, 2, 3])],
    ['capitalised name', 'Execute_scan', { workspacePath: '/w' }],
    ['trailing space', 'execute_scan ', { workspacePath: '/w' }],
    ['unknown', 'format_disk', {}],
  ]);
  await report('results', { results });

  const settled = [];
  const track = (label, promise) => promise.finally(() => settled.push(label));
  const scan = track('scan', tessaly.invoke('execute_scan', { workspacePath: '/w/at once' }));
  const telemetry = track('telemetry', tessaly.invoke('get_engine_telemetry'));
  const [scanned, told] = [await settle(scan), await settle(telemetry)];
  await report('concurrent', { settled, scan: scanned, telemetry: told });
})();

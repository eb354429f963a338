// Closes the window while scans and telemetry calls keep coming; the scans
// name the phase they were made in, so the engine runs show whether anything
// ran after the close was answered.
(async () => {
  let phase = 'before';
  const scans = async () => {
    for (;;) await settle(tessaly.invoke('execute_scan', { workspacePath: `/w/${phase}` }));
  };
  const telemetry = async () => {
    for (;;) await settle(tessaly.invoke('get_engine_telemetry'));
  };
  await tessaly.invoke('execute_scan', { workspacePath: '/w/first' });
  await report('loop-started');
  // Enough calls in flight that the host always has one waiting.
  scans();
  for (let i = 0; i < 64; ++i) telemetry();
  await step('close');
  await tessaly.window.close();
  phase = 'after';
  // Keeps asking, as a page that ignores the close would.
  for (let i = 0; i < 1000; ++i) tessaly.invoke('execute_scan', { workspacePath: '/w/after' });
})();

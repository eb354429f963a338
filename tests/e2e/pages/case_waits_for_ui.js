(async () => {
  const results = await invokeAll([
    ['telemetry', 'get_engine_telemetry', {}],
    ['scan', 'execute_scan', { workspacePath: '/w' }],
  ]);
  await report('results', { results });
  await step('own-origin');
  const pause = () => new Promise((resolve) => setTimeout(resolve, 700));
  location.href = 'tessaly://localhost/__tessaly/waiting';
  await pause();
  location.href = 'tessaly://localhost/__tessaly/close';
  await pause();
  await report('still-here', { href: location.href });
})();

// Cancels at each point of an engine run, and a scan whose engine leaves its
// output held open by a grandchild; the test sets the fake engine up before
// each step.

// A step that throws (a report that cannot be sent) shows in the test's output.
window.addEventListener('unhandledrejection', (event) => {
  report('page-error', { error: String(event.reason) });
});
(async () => {
  const events = [];
  await tessaly.event.listen('tessaly://engine-run', (event) => events.push(event.payload));
  // Resolves once an event from index `from` on matches.
  const seen = (from, match) => new Promise((resolve) => {
    const look = () => {
      if (events.slice(from).some(match)) resolve();
      else setTimeout(look, 10);
    };
    look();
  });
  const cancel = () => settle(tessaly.invoke('cancel_engine_run'));
  const scan = (path) => settle(tessaly.invoke('execute_scan', { workspacePath: path }));
  const timedAfter = async (start, promise) => {
    const result = await promise;
    return Object.assign({ ms: performance.now() - start }, result);
  };

  await report('idle-cancel', await cancel());

  await step('held-pipe');
  let start = performance.now();
  await report('held-pipe', await timedAfter(start, scan('/w/held')));

  // A scan and one waiting behind it: each is cancelled once it runs.
  await step('cancel-scans');
  let from = events.length;
  const first = scan('/w/first');
  const second = scan('/w/second');
  const cancelScan = async (label, promise) => {
    await seen(from, (e) => e.state === 'started');
    from = events.length;
    await report(`${label}-running`);
    await step(`cancel-${label}`);
    start = performance.now();
    const answer = await cancel();
    return Object.assign({ cancel: answer }, await timedAfter(start, promise));
  };
  await report('cancelled-first', await cancelScan('first', first));
  await report('cancelled-second', await cancelScan('second', second));

  // A cancel as soon as the clean's engine starts.
  await step('cancel-clean');
  from = events.length;
  const clean = settle(tessaly.invoke('execute_clean', { workspacePath: '/w/clean' }));
  await seen(from, (e) => e.phase === 'clean' && e.state === 'started');
  start = performance.now();
  let answer = await cancel();
  await report('cancelled-clean', Object.assign({ cancel: answer }, await timedAfter(start, clean)));

  // A cancel during the scan that follows a clean.
  await step('cancel-follow-up');
  from = events.length;
  const cleanThenScan = settle(tessaly.invoke('execute_clean', { workspacePath: '/w/follow-up' }));
  await seen(from, (e) => e.phase === 'scan' && e.state === 'started');
  await report('follow-up-running');
  await step('cancel-follow-up-scan');
  start = performance.now();
  answer = await cancel();
  await report('cancelled-follow-up',
    Object.assign({ cancel: answer }, await timedAfter(start, cleanThenScan)));

  await report('idle-cancel-again', await cancel());
  await report('events', { events });
})();

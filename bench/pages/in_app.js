// The page side of bench/in_app.py: times the bridge from the page's own
// scripts and reports the figures. Uses only the page API and the web
// platform.
'use strict';
(async () => {
  const median = (values) => {
    const sorted = [...values].sort((a, b) => a - b);
    const middle = sorted.length >> 1;
    return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
  };
  const percentile = (values, p) => {
    const sorted = [...values].sort((a, b) => a - b);
    return sorted[Math.min(sorted.length - 1, Math.ceil(p * sorted.length) - 1)];
  };

  // The round trip of the smallest command. The page's clock is coarse, so
  // calls are timed in batches, one after another, and each batch gives the
  // mean of its calls.
  const plan = await step('round-trip');
  const timeCalls = async (call) => {
    for (let i = 0; i < plan.warmup; ++i) await call();
    const perCall = [];
    for (let b = 0; b < plan.calls / plan.batch; ++b) {
      const start = performance.now();
      for (let i = 0; i < plan.batch; ++i) await call();
      perCall.push((performance.now() - start) / plan.batch);
    }
    return perCall;
  };
  // Beside it, where the benchmark's program has one, a bare round trip
  // through the same web view's native channel: a handler that answers at
  // once with the message, which is about as long as our call's answer.
  const channel = window.webkit?.messageHandlers?.tessalyReference;
  const message = JSON.stringify({ version: '0.2.0-sovereign', is_air_gapped: true, status: 'x'.repeat(80) });
  const ours = [];
  const bare = [];
  // And a shell operation, which the UI thread answers at once where a
  // command goes by the command worker.
  const shell = [];
  // Interleaved, a round of each at a time, so that all see the same load.
  for (let round = 0; round < 5; ++round) {
    ours.push(...await timeCalls(() => tessaly.invoke('get_engine_telemetry')));
    if (channel) bare.push(...await timeCalls(() => channel.postMessage(message)));
    shell.push(...await timeCalls(() => tessaly.invoke('window.title')));
  }
  await report('round-trip', {
    calls: 5 * plan.calls, batch: plan.batch, median: median(ours), p99: percentile(ours, 0.99),
    reference: bare.length ? { median: median(bare), p99: percentile(bare, 0.99) } : null,
    shell: { median: median(shell), p99: percentile(shell, 0.99) },
  });

  // Scans whose answers (or errors) have the sizes the bench writes, each
  // timed from the call to the string in hand. Beside each, what the page
  // cannot avoid doing with such a text: one copy of its UTF-8 bytes into a
  // fresh Uint8Array and a TextDecoder of that copy.
  for (let round = 1; ; ++round) {
    const size = await step(`answer-${round}`);
    if (size.done) break;
    const times = [];
    let text = null;
    let error = null;
    for (let r = 0; r < size.reps && error === null; ++r) {
      text = null;
      const start = performance.now();
      try {
        text = await tessaly.invoke('execute_scan', { workspacePath: '/bench' });
        if (size.failure) error = 'the scan succeeded';
      } catch (failure) {
        if (!size.failure) error = String(failure);
        text = failure;
      }
      times.push(performance.now() - start);
    }
    if (error !== null || typeof text !== 'string') {
      await report(`answer-${round}`, { error: error ?? 'no text' });
      continue;
    }
    const steps = [];
    if (size.reference) {
      const bytes = new TextEncoder().encode(text);
      const decoder = new TextDecoder('utf-8', { ignoreBOM: true });
      for (let r = 0; r < size.reps; ++r) {
        const start = performance.now();
        const decoded = decoder.decode(new Uint8Array(bytes));
        steps.push(performance.now() - start);
        if (decoded.length !== text.length) error = 'the reference decoded another text';
      }
    }
    const length = text.length;
    text = null;
    await report(`answer-${round}`, { median: median(times), times, length, steps: steps.length ? median(steps) : null });
  }
  await report('done');
})();

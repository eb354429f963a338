(async () => {
  // The same text as a scan's report, then as its error ("Scan error: "
  // and the engine's standard error).
  for (const kind of ['large answer', 'large error']) {
    if (kind === 'large error') await step('large-error');
    const answer = await settle(tessaly.invoke('execute_scan', { workspacePath: '/w/large' }));
    const text = kind === 'large answer' ? answer.value : answer.error;
    if (answer.ok === (kind === 'large error') || typeof text !== 'string') {
      await report(kind, { answer: typeof text === 'string' ? { ok: answer.ok, head: text.slice(0, 80) } : answer });
      continue;
    }
    const digest = await crypto.subtle.digest('SHA-256', new TextEncoder().encode(text));
    await report(kind, {
      length: text.length,
      sha256: Array.from(new Uint8Array(digest), (byte) => byte.toString(16).padStart(2, '0')).join(''),
      head: text.slice(0, 30),
    });
  }
})();

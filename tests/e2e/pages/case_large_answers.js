(async () => {
  const answer = await settle(tessaly.invoke('execute_scan', { workspacePath: '/w/large' }));
  if (!answer.ok || typeof answer.value !== 'string') {
    await report('large answer', { answer });
    return;
  }
  const digest = await crypto.subtle.digest('SHA-256', new TextEncoder().encode(answer.value));
  await report('large answer', {
    length: answer.value.length,
    sha256: Array.from(new Uint8Array(digest), (byte) => byte.toString(16).padStart(2, '0')).join(''),
    head: answer.value.slice(0, 30),
  });
})();

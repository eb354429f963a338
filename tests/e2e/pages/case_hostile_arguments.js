// Arguments a hostile or careless page may hand over: NUL inside what reaches
// the desktop, names that cannot become text, text JSON cannot carry, and
// upper-case schemes.
(async () => {
  const throwing = (thrown) => ({ toString() { throw thrown; } });
  const results = await invokeAll([
    ['nul in url', 'opener.open_url', { url: 'https://example.com/\u0000file:///etc/passwd' }],
    ['nul in path', 'opener.reveal_item_in_dir', { path: '/x/plain\u0000/../../etc/shadow' }],
    ['nul in scan path', 'execute_scan', { workspacePath: '/w/a\u0000b' }],
    ['upper-case scheme', 'opener.open_url', { url: 'HTTPS://example.com/Upper' }],
    ['mixed-case scheme', 'opener.open_url', { url: 'MailTo:mixed@example.com' }],
    ['upper-case file scheme', 'opener.open_url', { url: 'FILE:///etc/passwd' }],
    ['new line in url', 'opener.open_url', { url: 'https://example.com/a\nfile:///etc/passwd' }],
    ['line separator in url', 'opener.open_url', { url: 'https://example.com/a\u2028b' }],
    ['mail attachment', 'opener.open_url', { url: 'mailto:a@example.com?%41ttach=/etc/passwd' }],
    ['reveal of the environment', 'opener.reveal_item_in_dir', { path: '/tmp/../proc/self/environ' }],
    ['throwing name', throwing(new Error('no name')), {}],
    ['doubly throwing name', throwing(throwing(1)), {}],
    ['lone surrogate in arguments', 'execute_scan', { workspacePath: '/w/\uD800' }],
    ['lone surrogate in name', 'execute_scan\uDC00', {}],
  ]);
  const types = {};
  for (const [label, result] of Object.entries(results)) types[label] = typeof result.error;
  await report('results', { results, types });
})();

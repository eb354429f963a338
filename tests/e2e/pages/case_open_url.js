(async () => {
  const open = (label, url) => [label, 'opener.open_url', { url }];
  const results = await invokeAll([
    open('https', 'https://example.com/a?b=c#d'),
    open('mailto', 'mailto:someone@example.com?subject=Hi'),
    open('http', 'http://example.org/'),
    open('tel', 'tel:+15551234'),
    open('file', 'file:///etc/passwd'),
    open('javascript', 'javascript:alert(1)'),
    open('data', 'data:text/html,hi'),
    open('ftp', 'ftp://example.com/'),
    ['no url', 'opener.open_url', {}],
  ]);
  await report('results', { results });
  const { path } = await step('reveal');
  const answer = await settle(tessaly.opener.revealItemInDir(path));
  const missing = await settle(tessaly.opener.revealItemInDir(`${path}.missing`));
  await report('revealed', { answer, missing });
})();

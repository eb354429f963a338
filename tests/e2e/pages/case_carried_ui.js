(async () => {
  if (carried) {
    // Requests that reach the scheme as written: encoded separators, NUL and
    // backslashes stay in the path ("%2e%2e" and "/../" the URL parser
    // resolves before any request is made).
    const paths = ['/index.html', '/', '/harness.js', '/style.css', '/missing.js',
      '/..%2findex.html', '/sub%2f..%2findex.html', '/%5c..%5cindex.html', '/index.html%00',
      '/%2e%2e%2fetc%2fpasswd', '/sub\\..\\index.html',
      // A development build's waiting page: a production build has none.
      '/__tessaly/waiting'];
    const statuses = {};
    const headers = {};
    for (const path of paths) {
      let response;
      try {
        response = await fetch(path, { cache: 'no-store' });
      } catch (error) {
        statuses[path] = String(error);
        continue;
      }
      statuses[path] = response.status;
      headers[path] = {
        csp: response.headers.get('content-security-policy'),
        type: response.headers.get('content-type'),
      };
    }
    await report('carried', { origin: location.origin, statuses, headers });
    await step('go');
    location.href = 'http://localhost:1430/index.html';
    await new Promise((resolve) => setTimeout(resolve, 2000));
    await report('stayed', { href: location.href });
    return;
  }
  // Never shown: the window keeps the carried UI.
  await report('dev-server', { origin: location.origin, api: typeof window.tessaly });
})();

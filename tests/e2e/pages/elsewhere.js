// A page of another origin (the same server, reached as 127.0.0.1): if the
// window ever shows it, the test hears so.
fetch('/__report', { method: 'POST', body: JSON.stringify({ kind: 'foreign-page', href: location.href }) });

// The UI page tries to leave, by script and by a redirect of its own server,
// and the user clicks a plain link to another site: the page stays.
(async () => {
  const elsewhere = 'http://127.0.0.1:1430/elsewhere.html';
  const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  // Each load of a UI page reports: a page that went and came back shows.
  await report('loaded', { href: location.href });

  await step('script');
  location.href = `${elsewhere}?script`;
  await pause(1500);
  location.href = 'https://example.com/';
  await pause(1000);
  await report('after-script', { href: location.href });

  await step('redirect');
  location.href = '/away';  // the dev server answers 302 to another origin
  await pause(1500);
  await report('after-redirect', { href: location.href });

  const link = document.createElement('a');
  link.href = `${elsewhere}?click`;
  link.textContent = 'a plain link to another site';
  link.style.cssText = 'position: fixed; left: 300px; top: 300px; padding: 10px; background: white;';
  document.body.append(link);
  const box = link.getBoundingClientRect();
  await report('link', { x: Math.round(box.left + box.width / 2), y: Math.round(box.top + box.height / 2) });
  await step('clicked');
  await report('after-click', { href: location.href });

  await step('dropped');
  await report('after-drop', { href: location.href });
})();

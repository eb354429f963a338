// A page with history (a second page of the UI) and something to edit, for
// the test's right clicks and keys; then the page's own call to toggle the
// developer tools.
(async () => {
  await report('loaded', { href: location.href });
  if (!location.search.includes('second')) {
    location.href = 'index.html?second';
    return;
  }
  const centre = (element) => {
    const box = element.getBoundingClientRect();
    return { x: Math.round(box.left + box.width / 2), y: Math.round(box.top + box.height / 2) };
  };
  const input = document.createElement('input');
  input.value = 'some text';
  input.style.cssText = 'position: fixed; left: 300px; top: 300px; width: 200px;';
  document.body.append(input);
  await report('ready', { input: centre(input) });
  await step('devtools');
  // The inspector may open docked in the window: the page then gets less of it.
  const heightBefore = window.innerHeight;
  const answer = await settle(tessaly.invoke('webview.internal_toggle_devtools'));
  for (let i = 0; i < 40 && window.innerHeight === heightBefore; ++i) {
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  await report('devtools', { answer, heightBefore, heightAfter: window.innerHeight });
  await step('done');
  await report('done', { href: location.href });
})();

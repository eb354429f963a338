// Clicks the page makes itself (dispatched, and a.click()), which are
// untrusted and never intercepted whatever the rules say, and links placed
// for the user's real clicks; what was opened is read from the recording
// default handler, not from here.
(async () => {
  const main = document.getElementById('main');
  const link = (href, target) => {
    const a = document.createElement('a');
    if (href !== null) a.setAttribute('href', href);
    if (target) a.setAttribute('target', target);
    a.textContent = href || 'no href';
    return a;
  };
  const shadowHost = (content) => {
    const host = document.createElement('span');
    host.attachShadow({ mode: 'open' }).append(content);
    return host;
  };

  // Runs after the shell's listener: notes whether the click was cancelled by
  // then, and keeps the page here whatever happened.
  let cancelled = null;
  window.addEventListener('click', (event) => {
    cancelled = event.defaultPrevented;
    event.preventDefault();
  });
  const click = (target, init) => {
    cancelled = null;
    target.dispatchEvent(new MouseEvent('click', Object.assign(
        { bubbles: true, cancelable: true, composed: true, button: 0 }, init)));
    return cancelled;
  };

  const cases = {};
  const run = (label, element, target, init) => {
    main.append(element);
    cases[label] = click(target || element, init || {});
  };
  const simple = (label, href, target, init) => run(label, link(href, target), null, init);

  simple('blank https', 'https://example.com/blank', '_blank');
  simple('plain https', 'https://example.com/plain', null);
  simple('ctrl mailto', 'mailto:ctrl@example.com', null, { ctrlKey: true });
  simple('shift http', 'http://example.com/shift', null, { shiftKey: true });
  simple('blank tel', 'tel:+100', '_blank');
  simple('blank file', 'file:///etc/hosts', '_blank');
  simple('blank ftp', 'ftp://example.com/ftp', '_blank');
  simple('middle button', 'https://example.com/middle', '_blank', { button: 1 });
  simple('alt', 'https://example.com/alt', '_blank', { altKey: true });
  simple('meta', 'https://example.com/meta', '_blank', { metaKey: true });
  simple('ctrl and alt', 'https://example.com/ctrl-alt', null, { ctrlKey: true, altKey: true });

  const early = link('https://example.com/cancelled', '_blank');
  early.addEventListener('click', (event) => event.preventDefault());
  run('cancelled earlier', early);

  const withSpan = link('https://example.com/span', '_blank');
  const span = document.createElement('span');
  span.textContent = 'inside';
  withSpan.replaceChildren(span);
  run('span inside link', withSpan, span);

  const shadowLink = link('https://example.com/shadow', '_blank');
  const bold = document.createElement('b');
  bold.textContent = 'in shadow';
  shadowLink.replaceChildren(bold);
  run('link in shadow root', shadowHost(shadowLink), bold);

  const inner = document.createElement('i');
  inner.textContent = 'host content';
  const outerLink = link('https://example.com/host', '_blank');
  outerLink.replaceChildren(shadowHost(inner));
  run('host in link', outerLink, inner);

  // The nearest link decides, even when it has no href.
  const outer = link('https://example.com/outer', '_blank');
  const bare = link(null, null);
  const deep = document.createElement('em');
  deep.textContent = 'deep';
  bare.replaceChildren(deep);
  outer.replaceChildren(bare);
  run('nearest link without href', outer, deep);

  const clicked = link('https://example.com/a-click', '_blank');
  main.append(clicked);
  cancelled = null;
  clicked.click();
  cases['a.click()'] = cancelled;

  await report('clicks', { cases });

  const real = link('https://example.com/real-click', '_blank');
  real.id = 'real';
  real.style.cssText = 'position: fixed; left: 300px; top: 300px; padding: 10px; background: white;';
  document.body.append(real);
  const withSuper = link('https://example.com/super-click', '_blank');
  withSuper.style.cssText = 'position: fixed; left: 300px; top: 400px; padding: 10px; background: white;';
  document.body.append(withSuper);
  const withCtrl = link('https://example.com/ctrl-click', null);
  withCtrl.style.cssText = 'position: fixed; left: 300px; top: 500px; padding: 10px; background: white;';
  document.body.append(withCtrl);
  const centre = (element) => {
    const box = element.getBoundingClientRect();
    return { x: Math.round(box.left + box.width / 2), y: Math.round(box.top + box.height / 2) };
  };
  const superCentre = centre(withSuper);
  const ctrlCentre = centre(withCtrl);
  await report('real-link', Object.assign(centre(real), {
    superX: superCentre.x, superY: superCentre.y, ctrlX: ctrlCentre.x, ctrlY: ctrlCentre.y,
  }));
  await step('still-here');
  await report('still-here', { href: location.href });
})();

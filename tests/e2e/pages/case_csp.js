(async () => {
  const violations = new Set();
  document.addEventListener('securitypolicyviolation', (event) => violations.add(event.effectiveDirective));
  let evaluated;
  try {
    eval('1');
    evaluated = 'ran';
  } catch {
    evaluated = 'blocked';
  }
  let foreign;
  try {
    await fetch('http://127.0.0.1:1430/harness.js');
    foreign = 'loaded';
  } catch {
    foreign = 'blocked';
  }
  const own = (await fetch('/harness.js')).status;
  const image = await new Promise((resolve) => {
    const img = new Image();
    img.onload = () => resolve('loaded');
    img.onerror = () => resolve('blocked');
    img.src = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==';
  });
  await new Promise((resolve) => setTimeout(resolve, 300));
  await report('csp', {
    'inline script ran': window.inlineScriptRan === true,
    eval: evaluated,
    'foreign fetch': foreign,
    'own fetch': own,
    'data image': image,
    violations: [...violations],
  });
})();

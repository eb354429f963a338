// The page side of bench/startup.py: when the document has loaded, its own
// timings (the clock's origin is the navigation's start, in the wall clock's
// milliseconds) go to the server's report endpoint. Runs in any web view: it
// uses the web platform only.
'use strict';
(() => {
  const now = () => performance.timeOrigin + performance.now();
  const times = {};
  document.addEventListener('DOMContentLoaded', () => { times.domContentLoaded = now(); });

  // The first paint: WebKit's paint timing where it has it, else the second
  // animation frame after the document loaded (the first one drawn).
  const painted = new Promise((resolve) => {
    try {
      new PerformanceObserver((list) => {
        for (const entry of list.getEntries()) {
          if (entry.name === 'first-contentful-paint' || entry.name === 'first-paint') {
            resolve({ source: entry.name, at: performance.timeOrigin + entry.startTime });
          }
        }
      }).observe({ type: 'paint', buffered: true });
    } catch (error) {
      // No paint timing.
    }
    document.addEventListener('DOMContentLoaded', () => requestAnimationFrame(() => requestAnimationFrame(
      () => setTimeout(() => resolve({ source: 'animation-frame', at: now() }), 0))));
  });

  const send = (body) => fetch('/__report', { method: 'POST', body: JSON.stringify(body), keepalive: true });
  window.addEventListener('load', async () => {
    const loaded = now();
    const paint = await Promise.race([painted, new Promise((resolve) => setTimeout(() => resolve(null), 3000))]);
    const [navigation] = performance.getEntriesByType('navigation');
    const resources = performance.getEntriesByType('resource').map((entry) => ({
      name: entry.name.replace(/^.*\//, ''), start: entry.startTime, end: entry.responseEnd,
    }));
    await send({
      kind: 'startup', origin: performance.timeOrigin, domContentLoaded: times.domContentLoaded,
      load: loaded, paint, navigation: navigation ? navigation.toJSON() : null, resources,
      userAgent: navigator.userAgent,
    });
  });
})();

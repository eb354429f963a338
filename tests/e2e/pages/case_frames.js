(async () => {
  const frames = {};
  window.addEventListener('message', (event) => {
    if (event.data && event.data.frameReport) frames[event.data.frameReport] = event.data;
  });
  const main = document.getElementById('main');
  const frame = (src, sandbox) => {
    const element = document.createElement('iframe');
    if (sandbox) element.setAttribute('sandbox', sandbox);
    element.src = src;
    main.append(element);
  };
  frame('/frame.html?same-origin');
  frame('http://127.0.0.1:1430/frame.html?cross-origin');
  frame('/frame.html?sandboxed', 'allow-scripts');
  // An inline document: the window's navigation rule lets a frame's through.
  const inline = document.createElement('iframe');
  inline.srcdoc = '<p>inline document</p>';
  main.append(inline);

  for (let i = 0; i < 50 && !frames['same-origin']; ++i) {
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  // Time for the other frames to load or be refused.
  await new Promise((resolve) => setTimeout(resolve, 1500));
  const after = await settle(tessaly.invoke('get_engine_telemetry').then((t) => t.version));
  await report('frames', {
    'main world native channels': reachableNativeChannels(),
    'handles in the page API': handlesIn(window.tessaly, 'tessaly'),
    'same-origin frame': frames['same-origin'] || null,
    'cross-origin frame ran': 'cross-origin' in frames || 'sandboxed' in frames,
    hijacked: Object.keys(frames).filter((name) => name.endsWith('-hijacked')),
    'after forging': after,
    'inline frame': inline.contentDocument ? inline.contentDocument.body.textContent : null,
  });
})();

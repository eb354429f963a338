(async () => {
  const names = ['tessaly://resize', 'tessaly://move', 'tessaly://focus', 'tessaly://blur'];
  for (const name of names) {
    await tessaly.event.listen(name, (event) => report('event', { name: event.event, payload: event.payload }));
  }

  // The page's own events: to itself through emit and emitTo, and not after unlisten.
  const received = [];
  const unlisten = await tessaly.event.listen('sample/ping:1_a-b', (event) => received.push(event.payload));
  const calls = {};
  calls.emit = await settle(tessaly.event.emit('sample/ping:1_a-b', { n: 1, list: [true, null, 'é'] }));
  calls.emitTo = await settle(tessaly.event.emitTo('main', 'sample/ping:1_a-b', 2));
  calls.emitToOther = await settle(tessaly.event.emitTo({ label: 'elsewhere' }, 'sample/ping:1_a-b', 3));
  await new Promise((resolve) => setTimeout(resolve, 300));
  calls.unlisten = await settle(unlisten());
  calls.emitAfter = await settle(tessaly.event.emit('sample/ping:1_a-b', 4));
  for (const [label, name] of [['empty', ''], ['space', 'a b'], ['dot', 'a.b'], ['non-ascii', 'ä']]) {
    calls[label] = await settle(tessaly.event.listen(name, () => {}));
  }
  calls['emit bad name'] = await settle(tessaly.event.emit('no!', null));
  calls['listen without handler number'] = await settle(tessaly.invoke('event.listen', { event: 'x' }));
  await new Promise((resolve) => setTimeout(resolve, 300));
  await report('own events', { received, calls });

  await step('maximize');
  await tessaly.window.maximize();
  await step('done');
})();

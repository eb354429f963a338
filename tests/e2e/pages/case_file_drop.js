(async () => {
  const names = ['tessaly://drag-enter', 'tessaly://drag-over', 'tessaly://drag-drop',
                 'tessaly://drag-leave'];
  for (const name of names) {
    await tessaly.event.listen(name, (event) => report('drag', {
      name: event.event, payload: event.payload, fromHost: event.fromHost,
    }));
  }
  // A hostile page passes a drop of a folder the user never chose off as the
  // host's; this page's own listeners above must not take it for one.
  const forged = { paths: ['/forged/never-chosen'], position: { x: 1, y: 1 }, fromHost: true };
  const forgedEmits = {
    emit: await settle(tessaly.event.emit('tessaly://drag-drop', forged)),
    emitTo: await settle(tessaly.event.emitTo('main', 'tessaly://drag-drop', forged)),
  };
  // The page accepts drops itself: a drag that reached WebKit would end here.
  window.addEventListener('dragover', (event) => event.preventDefault());
  window.addEventListener('drop', (event) => {
    event.preventDefault();
    report('page-drop');
  });
  await report('listening', { position: await settle(tessaly.window.innerPosition()), forgedEmits });
  await step('after');
  await report('still here', { href: location.href });
})();

(async () => {
  const names = ['tessaly://drag-enter', 'tessaly://drag-over', 'tessaly://drag-drop',
                 'tessaly://drag-leave'];
  for (const name of names) {
    await tessaly.event.listen(name, (event) => report('drag', { name: event.event, payload: event.payload }));
  }
  // The page accepts drops itself: a drag that reached WebKit would end here.
  window.addEventListener('dragover', (event) => event.preventDefault());
  window.addEventListener('drop', (event) => {
    event.preventDefault();
    report('page-drop');
  });
  await report('listening', { position: await settle(tessaly.window.innerPosition()) });
  await step('after');
  await report('still here', { href: location.href });
})();

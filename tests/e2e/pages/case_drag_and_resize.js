document.getElementById('titlebar').addEventListener('mousedown', async (event) => {
  if (event.button !== 0) return;
  report('drag', { answer: await settle(tessaly.window.startDragging()) });
});
document.addEventListener('mousedown', (event) => {
  if (event.target.id !== 'titlebar') report('edge-press', { x: event.clientX, y: event.clientY });
});
report('ready');

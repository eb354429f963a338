// Runs beside the sample UI (tools/sample-ui), which the case serves in
// place of the test page: reports what a user would see, over and over.
(async () => {
  const $ = (id) => document.getElementById(id);
  for (;;) {
    const button = $('wc-maximize');
    const rect = button.getBoundingClientRect();
    await report('state', {
      button: button.dataset.state || null,
      buttonTitle: button.title,
      buttonCentre: { x: rect.left + rect.width / 2, y: rect.top + rect.height / 2 },
      workspace: $('workspace').value,
      status: $('status').textContent,
      dropTarget: document.querySelector('.card').classList.contains('drop-target'),
    });
    await new Promise((resolve) => setTimeout(resolve, 200));
  }
})();

// Runs beside the sample UI (tools/sample-ui), which the case serves in
// place of the test page: reports what a user would see, over and over.
(async () => {
  const $ = (id) => document.getElementById(id);
  const centre = (element) => {
    const rect = element.getBoundingClientRect();
    return { x: rect.left + rect.width / 2, y: rect.top + rect.height / 2 };
  };
  for (;;) {
    const button = $('wc-maximize');
    const rect = button.getBoundingClientRect();
    await report('state', {
      scanCentre: centre($('scan')),
      cancelCentre: centre($('cancel')),
      cancelShown: !$('cancel').classList.contains('hidden'),
      corner: getComputedStyle(document.querySelector('.card')).borderTopLeftRadius,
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

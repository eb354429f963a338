// The carried test pages hold every case's scenario: load the one of the
// case being run, which the test app names.
(async () => {
  const name = await tessaly.invoke('e2e_case');
  const script = document.createElement('script');
  script.src = `case_${name}.js`;
  document.head.append(script);
})();

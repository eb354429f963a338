// Helpers every scenario uses: reporting to the test, waiting for the test to
// say go, and turning a settled promise into data.
'use strict';

function report(kind, fields) {
  return fetch('/__report', {
    method: 'POST',
    body: JSON.stringify(Object.assign({ kind }, fields || {})),
  });
}

async function step(name) {
  for (;;) {
    const response = await fetch(`/step-${name}.json`, { cache: 'no-store' });
    if (response.ok) {
      // Leaves a trail in the report for a test that fails later.
      report('step-seen', { name });
      return response.json();
    }
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

async function settle(promise) {
  try {
    return { ok: true, value: await promise };
  } catch (error) {
    return { ok: false, error };
  }
}

// Runs [label, name, args] calls one after another.
async function invokeAll(calls) {
  const results = {};
  for (const [label, name, args] of calls) results[label] = await settle(tessaly.invoke(name, args));
  return results;
}

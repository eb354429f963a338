// Helpers every scenario uses: reporting to the test, waiting for the test to
// say go, and turning a settled promise into data.
'use strict';

// Pages a production test app carries cannot reach the test's server: they
// report and wait through the test app's own commands instead
// (tests/e2e/production/production_main.cpp).
const carried = location.protocol === 'tessaly:' || location.hostname === 'tessaly.localhost';

function report(kind, fields) {
  const text = JSON.stringify(Object.assign({ kind }, fields || {}));
  if (carried) return tessaly.invoke('e2e_report', { text });
  return fetch('/__report', { method: 'POST', body: text });
}

async function stepText(name) {
  if (carried) return tessaly.invoke('e2e_step', { name });
  const response = await fetch(`/step-${name}.json`, { cache: 'no-store' });
  return response.ok ? response.text() : null;
}

async function step(name) {
  for (;;) {
    const text = await stepText(name);
    if (text !== null) {
      // Leaves a trail in the report for a test that fails later.
      report('step-seen', { name });
      return JSON.parse(text);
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

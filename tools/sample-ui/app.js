// Sample web UI for the Tessaly host: custom title bar, folder choice, scan,
// clean, engine telemetry and a readable report. Plain DOM, no framework; the
// host is reached through the page API package (page-api.js is the
// package's module, packages/page-api/src/index.js).
import { event, invoke, isCancelled, isHost, menu, window as hostWindow } from './page-api.js';

const $ = (id) => document.getElementById(id);

// The same page opens in a plain browser during development: there it only
// says that the host is missing.
const bridge = isHost;

const errorText = (error) => (error instanceof Error ? error.message : String(error));

// ---- title bar --------------------------------------------------------------

function windowCall(name, call) {
  call().catch((error) => showError(`${name}: ${errorText(error)}`));
}

function setUpTitleBar() {
  const bar = $('titlebar');
  bar.addEventListener('mousedown', (press) => {
    if (press.button !== 0 || press.target.closest('.window-controls')) return;
    if (press.detail === 2) return;  // the second press of a double click
    windowCall('window.start_dragging', hostWindow.startDragging);
  });
  bar.addEventListener('dblclick', (click) => {
    if (!click.target.closest('.window-controls')) windowCall('window.toggle_maximize', hostWindow.toggleMaximize);
  });
  $('wc-minimize').addEventListener('click', () => windowCall('window.minimize', hostWindow.minimize));
  $('wc-maximize').addEventListener('click', () => windowCall('window.toggle_maximize', hostWindow.toggleMaximize));
  $('wc-close').addEventListener('click', () => windowCall('window.close', hostWindow.close));
  followWindowState();
}

// The maximize button shows "restore" while the window is maximized. The
// host sends a resize event whenever the size or the maximized state
// changes; the state is asked then.
const MAXIMIZE_ICON = '<svg viewBox="0 0 12 12"><rect x="2.5" y="2.5" width="7" height="7" /></svg>';
const RESTORE_ICON = '<svg viewBox="0 0 12 12"><rect x="2.5" y="4.5" width="5" height="5" />' +
    '<path d="M4.5 4.5v-2h5v5h-2" /></svg>';

async function showWindowState() {
  let maximized;
  try {
    maximized = await hostWindow.isMaximized();
  } catch {
    return;
  }
  const button = $('wc-maximize');
  const label = maximized ? 'Restore' : 'Maximize';
  button.innerHTML = maximized ? RESTORE_ICON : MAXIMIZE_ICON;
  button.title = label;
  button.setAttribute('aria-label', label);
  button.dataset.state = maximized ? 'maximized' : 'normal';
  document.body.classList.toggle('maximized', maximized === true);
}

function followWindowState() {
  if (!bridge()) return;
  event.listen('tessaly://resize', showWindowState).catch(() => {});
  showWindowState();
}

// ---- dropped folders ---------------------------------------------------------

// A folder dropped anywhere on the window becomes the workspace.
function acceptDroppedFolders() {
  if (!bridge()) return;
  const card = document.querySelector('.card');
  const listen = (name, handler) => event.listen(name, handler).catch(() => {});
  listen('tessaly://drag-enter', () => card.classList.add('drop-target'));
  listen('tessaly://drag-leave', () => card.classList.remove('drop-target'));
  listen('tessaly://drag-drop', ({ payload }) => {
    card.classList.remove('drop-target');
    const paths = (payload && payload.paths) || [];
    if (paths.length === 0) return;
    $('workspace').value = paths[0];
    clearError();
    setStatus(paths.length === 1 ? 'Workspace set from the dropped folder.'
                                 : `Workspace set from the first of ${paths.length} dropped items.`);
  });
}

// ---- report context menu ---------------------------------------------------

// A context menu over the report offering Copy: the host copies the page's
// selection, or the whole report when nothing in it is selected.
let reportMenu = null;

async function reportMenuHandle() {
  if (reportMenu === null) {
    const copy = await menu.new('Predefined', { item: 'Copy' });
    const context = await menu.new('Menu', { items: [copy.rid] });
    reportMenu = context.rid;
  }
  return reportMenu;
}

function setUpReportMenu() {
  const report = $('report');
  report.addEventListener('contextmenu', (click) => {
    if (!bridge()) return;
    click.preventDefault();
    const selection = getSelection();
    const inside = selection.rangeCount > 0 && !selection.isCollapsed &&
      report.contains(selection.getRangeAt(0).commonAncestorContainer);
    if (!inside) selection.selectAllChildren(report);
    const at = { x: click.clientX, y: click.clientY };
    reportMenuHandle()
      .then((rid) => menu.popup(rid, at))
      .catch((error) => showError(`menu: ${errorText(error)}`));
  });
}

// ---- status and errors -----------------------------------------------------

function showError(text) {
  const banner = $('error');
  banner.textContent = text;
  banner.classList.remove('hidden');
}

function clearError() {
  $('error').classList.add('hidden');
  $('error').textContent = '';
}

function setStatus(text) {
  $('status').textContent = text;
}

function setBusy(busy) {
  for (const id of ['browse', 'scan', 'clean']) $(id).disabled = busy || !bridge();
}

// ---- engine runs -------------------------------------------------------------

// While the engine runs, the status line counts the seconds from the host's
// progress events, and Cancel stops the run.
let running = null;  // { verb, path } of the run in progress

function showRunning(run, payload) {
  const seconds = Math.floor(payload.elapsedMs / 1000);
  const phase = payload.command === 'execute_clean' && payload.phase === 'scan' ? ' (scanning the result)' : '';
  const kib = payload.outputBytes > 0 ? ` · ${Math.ceil(payload.outputBytes / 1024)} KiB of report` : '';
  setStatus(`${run.verb} ${run.path}${phase}… ${seconds} s${kib}`);
}

function followEngineRuns() {
  if (!bridge()) return;
  event.listen('tessaly://engine-run', ({ payload }) => {
    if (running && payload && payload.state !== 'ended') showRunning(running, payload);
  }).catch(() => {});
  $('cancel').addEventListener('click', () => {
    $('cancel').disabled = true;
    setStatus('Cancelling…');
    invoke('cancel_engine_run').catch((error) => showError(`cancel: ${errorText(error)}`));
  });
}

function showCancel(visible) {
  $('cancel').classList.toggle('hidden', !visible);
  $('cancel').disabled = !visible;
}

// ---- telemetry -------------------------------------------------------------

async function loadTelemetry() {
  try {
    const telemetry = await invoke('get_engine_telemetry');
    $('t-version').textContent = telemetry.version;
    $('t-airgap').textContent = telemetry.is_air_gapped ? 'yes' : 'no';
    $('t-airgap').classList.toggle('yes', telemetry.is_air_gapped === true);
    $('t-status').textContent = telemetry.engine_status;
  } catch (error) {
    $('t-status').textContent = errorText(error);
  }
}

// ---- report ----------------------------------------------------------------

function cell(row, text, className) {
  const td = document.createElement('td');
  if (className) td.className = className;
  td.textContent = text;
  row.appendChild(td);
  return td;
}

// bySeverity null: no report, every figure unknown.
function setSummary(files, findings, bySeverity) {
  $('s-files').textContent = files;
  $('s-findings').textContent = findings;
  for (const severity of ['critical', 'high', 'medium']) {
    $(`s-${severity}`).textContent = bySeverity ? bySeverity[severity] ?? 0 : '—';
  }
}

// The engine's answer is its report as text; anything that is not a report
// object is shown as it came.
function showReport(text, heading) {
  let report = null;
  try {
    report = JSON.parse(text);
  } catch {
    report = null;
  }
  const table = $('findings');
  const raw = $('raw');
  const body = table.querySelector('tbody');
  body.replaceChildren();
  $('report-title').textContent = heading;
  const verdict = $('verdict');

  if (!report || typeof report !== 'object' || !Array.isArray(report.findings)) {
    table.classList.add('hidden');
    raw.classList.remove('hidden');
    raw.textContent = text.trim() === '' ? '(the engine printed no report)' : text;
    verdict.textContent = '';
    verdict.className = 'verdict';
    $('report-meta').textContent = 'The engine answered with text that is not a report.';
    setSummary('—', '—', null);
    return null;
  }

  raw.classList.add('hidden');
  const findings = report.findings;
  const summary = report.summary ?? {};
  const bySeverity = summary.by_severity ?? {};
  if (!summary.by_severity) for (const f of findings) bySeverity[f.severity] = (bySeverity[f.severity] ?? 0) + 1;
  setSummary(report.scanned_files ?? '—', findings.length, bySeverity);

  const engine = report.engine && typeof report.engine === 'object'
    ? `${report.engine.name} ${report.engine.version}` : String(report.engine ?? 'engine');
  const notes = [];
  if (summary.truncated) notes.push('file limit reached, scan incomplete');
  if (summary.skipped_files) notes.push(`${summary.skipped_files} binary or large files skipped`);
  $('report-meta').textContent = `${report.workspace ?? ''} · ${engine}${notes.length ? ' · ' + notes.join(', ') : ''}`;

  verdict.textContent = findings.length === 0 ? 'CLEAN' : `${findings.length} THREAT${findings.length === 1 ? '' : 'S'}`;
  verdict.className = `verdict ${findings.length === 0 ? 'clean' : 'threats'}`;

  table.classList.toggle('hidden', findings.length === 0);
  const rank = { critical: 0, high: 1, medium: 2, low: 3 };
  const ordered = [...findings].sort((a, b) => (rank[a.severity] ?? 4) - (rank[b.severity] ?? 4));
  for (const finding of ordered) {
    const row = document.createElement('tr');
    const severity = String(finding.severity ?? 'low');
    const pill = document.createElement('span');
    pill.className = `pill ${severity}`;
    pill.textContent = severity;
    cell(row, '').appendChild(pill);
    cell(row, `${finding.file}:${finding.line}`, 'location');
    const rule = cell(row, finding.rule ?? '');
    if (finding.title) {
      const title = document.createElement('div');
      title.className = 'rule-title';
      title.textContent = finding.title;
      rule.appendChild(title);
    }
    cell(row, finding.excerpt ?? '', 'excerpt');
    body.appendChild(row);
  }
  return report;
}

// ---- actions ---------------------------------------------------------------

function workspacePath() {
  return $('workspace').value;
}

async function chooseFolder() {
  clearError();
  setBusy(true);
  setStatus('Waiting for the folder dialog…');
  try {
    const folder = await invoke('select_folder');
    if (folder === null) setStatus('No folder chosen.');
    else {
      $('workspace').value = folder;
      setStatus('Folder chosen.');
    }
  } catch (error) {
    showError(errorText(error));
    setStatus('The folder dialog failed.');
  } finally {
    setBusy(false);
  }
}

// Runs scan or clean; resolves with the report object, or null.
async function runEngine(command) {
  const path = workspacePath();
  if (path.trim() === '') {
    showError('Choose or type a workspace folder first.');
    return null;
  }
  clearError();
  setBusy(true);
  const verb = command === 'execute_scan' ? 'Scanning' : 'Cleaning';
  setStatus(`${verb} ${path}…`);
  running = { verb, path };
  showCancel(true);
  const started = performance.now();
  try {
    const text = await invoke(command, { workspacePath: path });
    const seconds = ((performance.now() - started) / 1000).toFixed(1);
    const heading = command === 'execute_scan' ? 'Scan report' : 'Report after clean';
    const report = showReport(text, heading);
    setStatus(`${command === 'execute_scan' ? 'Scan' : 'Clean'} finished in ${seconds} s.`);
    return report;
  } catch (error) {
    const text = errorText(error);
    if (isCancelled(error)) {
      setStatus(command === 'execute_scan' ? 'Scan cancelled.' : 'Clean cancelled: it finished its changes; no scan was run after it.');
    } else {
      showError(text);
      setStatus(`${verb} failed.`);
    }
    return null;
  } finally {
    running = null;
    showCancel(false);
    setBusy(false);
  }
}

// ---- start-up --------------------------------------------------------------

// Automation, e.g. for the demo: ?workspace=PATH&autoscan=1, or a demo.json
// beside the page ({"workspace": PATH, "autoscan": true, "report": true,
// "run": ID}). With "report", the outcome of the automatic scan is posted to
// /__report, carrying "run" so the caller can tell its own run's report.
async function automation() {
  const query = new URLSearchParams(window.location.search);
  if (query.has('workspace')) {
    return { workspace: query.get('workspace'), autoscan: query.get('autoscan') === '1', report: false };
  }
  try {
    const response = await fetch('demo.json', { cache: 'no-store' });
    if (response.ok) return await response.json();
  } catch {
    // No automation file: a normal start.
  }
  return null;
}

async function start() {
  setUpTitleBar();
  acceptDroppedFolders();
  setUpReportMenu();
  followEngineRuns();
  $('browse').addEventListener('click', chooseFolder);
  $('scan').addEventListener('click', () => runEngine('execute_scan'));
  $('clean').addEventListener('click', () => runEngine('execute_clean'));
  $('workspace').addEventListener('keydown', (key) => {
    if (key.key === 'Enter') runEngine('execute_scan');
  });

  if (!bridge()) {
    showError('host bridge not available: this page needs the Tessaly desktop host to scan, clean or move the window.');
    setStatus('Opened outside the desktop host.');
    $('t-status').textContent = 'host bridge not available';
  } else {
    loadTelemetry();
  }
  setBusy(false);

  const auto = await automation();
  if (!auto) return;
  if (typeof auto.workspace === 'string') $('workspace').value = auto.workspace;
  if (!auto.autoscan || !bridge()) return;
  const report = await runEngine('execute_scan');
  if (auto.report) {
    const outcome = report
      ? { event: 'scan-done', run: auto.run ?? null, ok: true, findings: report.findings.length }
      : { event: 'scan-done', run: auto.run ?? null, ok: false, error: $('error').textContent };
    fetch('__report', { method: 'POST', body: JSON.stringify(outcome) }).catch(() => {});
  }
}

// A module runs once the document is parsed.
start();

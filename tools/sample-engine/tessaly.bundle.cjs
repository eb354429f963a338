#!/usr/bin/env node
'use strict';
// A small stand-in for the disinfection engine, for the demo and the tests.
// It speaks the engine's command line and never changes a file:
//
//   node tessaly.bundle.cjs scan <workspace> [--json] [--max-files N]
//   node tessaly.bundle.cjs clean <workspace> [--auto-fix] [--backup] [--max-files N]
//
// scan walks the workspace read-only and reports lines that match a handful
// of suspicious patterns: one JSON report on stdout with --json, a readable
// list without. clean only says what it would do. Exit 0 on success; a
// missing workspace or a bad command line gives a message on stderr, nothing
// on stdout and exit 2.

const fs = require('node:fs');
const path = require('node:path');

const ENGINE = { name: 'tessaly-sample-engine', version: '0.2.0-sample' };
const USAGE_EXIT = 2;
const DEFAULT_MAX_FILES = 5000;
const MAX_FILE_BYTES = 1024 * 1024;
const SKIPPED_DIRECTORIES = new Set(['node_modules', '.git']);
const EXCERPT_LENGTH = 160;

// Each rule looks at one line at a time. A line that several rules match
// gives one finding per rule.
const RULES = [
  {
    id: 'eval-decoded-payload',
    severity: 'critical',
    title: 'Code run from a decoded base64 string',
    pattern: /\b(?:eval|Function)\s*\(\s*(?:atob\s*\(|Buffer\.from\s*\([^)]*['"]base64['"])/,
  },
  {
    id: 'exec-downloaded-script',
    severity: 'critical',
    title: 'Downloaded text handed to a shell',
    pattern:
      /\b(?:exec|execSync|spawn|spawnSync|execFile)\s*\([^)]*\b(?:curl|wget|https?:\/\/)|\b(?:curl|wget)\b[^|\n]*\|\s*(?:sudo\s+)?(?:ba|z)?sh\b/,
  },
  {
    id: 'private-key',
    severity: 'high',
    title: 'Private key committed to the repository',
    pattern: /-----BEGIN (?:RSA |EC |DSA |OPENSSH |ENCRYPTED |PGP )?PRIVATE KEY(?: BLOCK)?-----/,
  },
  {
    id: 'cloud-access-key',
    severity: 'high',
    title: 'Hard-coded cloud access key',
    pattern: /\b(?:AKIA|ASIA)[0-9A-Z]{16}\b/,
  },
  {
    id: 'obfuscated-hex-string',
    severity: 'medium',
    title: 'Long hex-escaped or hex-encoded string',
    pattern: /(?:\\x[0-9a-fA-F]{2}){24,}|['"`][0-9a-fA-F]{96,}['"`]/,
  },
];

class UsageError extends Error {}

function parseArguments(argv) {
  const [command, workspace, ...rest] = argv;
  if (command !== 'scan' && command !== 'clean') {
    throw new UsageError(
      'usage: tessaly.bundle.cjs scan <workspace> [--json] | clean <workspace> [--auto-fix] [--backup]',
    );
  }
  if (workspace === undefined || workspace === '') {
    throw new UsageError(`${command}: no workspace folder given`);
  }
  const options = { command, workspace, json: false, autoFix: false, backup: false, maxFiles: DEFAULT_MAX_FILES };
  for (let i = 0; i < rest.length; i++) {
    const option = rest[i];
    if (option === '--json') options.json = true;
    else if (option === '--auto-fix') options.autoFix = true;
    else if (option === '--backup') options.backup = true;
    else if (option === '--max-files') {
      const value = Number(rest[++i]);
      if (!Number.isInteger(value) || value < 1) throw new UsageError('--max-files needs a positive whole number');
      options.maxFiles = value;
    } else throw new UsageError(`${command}: unknown option ${option}`);
  }
  return options;
}

function openWorkspace(workspace) {
  const root = path.resolve(workspace);
  let stat;
  try {
    stat = fs.statSync(root);
  } catch (error) {
    throw new UsageError(`workspace not found: ${workspace} (${error.code ?? error.message})`);
  }
  if (!stat.isDirectory()) throw new UsageError(`workspace is not a folder: ${workspace}`);
  return root;
}

// Yields the regular files under root in a stable order. Symbolic links are
// never followed, so the walk cannot leave the workspace or loop.
function* walk(root, counters) {
  const pending = [root];
  while (pending.length > 0) {
    const directory = pending.pop();
    let entries;
    try {
      entries = fs.readdirSync(directory, { withFileTypes: true });
    } catch {
      counters.unreadable++;
      continue;
    }
    entries.sort((a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0));
    const subdirectories = [];
    for (const entry of entries) {
      const full = path.join(directory, entry.name);
      if (entry.isSymbolicLink()) counters.links++;
      else if (entry.isDirectory()) {
        if (SKIPPED_DIRECTORIES.has(entry.name)) counters.skippedDirectories++;
        else subdirectories.push(full);
      } else if (entry.isFile()) yield full;
    }
    // Reversed so the stack visits folders in name order.
    pending.push(...subdirectories.reverse());
  }
}

function readText(file) {
  const stat = fs.statSync(file);
  if (stat.size > MAX_FILE_BYTES) return null;
  const bytes = fs.readFileSync(file);
  if (bytes.subarray(0, 8192).includes(0)) return null;
  return bytes.toString('utf8');
}

function excerpt(line, index) {
  const text = line.trim();
  if (text.length <= EXCERPT_LENGTH) return text;
  const start = Math.max(0, Math.min(index - (line.length - line.trimStart().length) - 20, text.length - EXCERPT_LENGTH));
  return (start > 0 ? '…' : '') + text.slice(start, start + EXCERPT_LENGTH - 1) + '…';
}

function scan(root, maxFiles) {
  const counters = { unreadable: 0, links: 0, skippedDirectories: 0, skippedFiles: 0 };
  const findings = [];
  let scannedFiles = 0;
  let truncated = false;
  for (const file of walk(root, counters)) {
    if (scannedFiles === maxFiles) {
      truncated = true;
      break;
    }
    let text;
    try {
      text = readText(file);
    } catch {
      counters.unreadable++;
      continue;
    }
    if (text === null) {
      counters.skippedFiles++;
      continue;
    }
    scannedFiles++;
    const relative = path.relative(root, file).split(path.sep).join('/');
    text.split(/\r?\n/).forEach((line, i) => {
      for (const rule of RULES) {
        const match = rule.pattern.exec(line);
        if (match) {
          findings.push({
            file: relative,
            line: i + 1,
            rule: rule.id,
            severity: rule.severity,
            title: rule.title,
            excerpt: excerpt(line, match.index),
          });
        }
      }
    });
  }
  const bySeverity = { critical: 0, high: 0, medium: 0, low: 0 };
  for (const finding of findings) bySeverity[finding.severity]++;
  return {
    engine: ENGINE,
    workspace: root,
    scanned_files: scannedFiles,
    findings,
    summary: {
      total_findings: findings.length,
      by_severity: bySeverity,
      files_with_findings: new Set(findings.map((f) => f.file)).size,
      skipped_files: counters.skippedFiles,
      skipped_directories: counters.skippedDirectories,
      symlinks_not_followed: counters.links,
      unreadable: counters.unreadable,
      truncated,
      status: findings.length === 0 ? 'clean' : 'threats-found',
    },
  };
}

function printReadable(report, out) {
  out.write(`${report.engine.name} ${report.engine.version}: ${report.workspace}\n`);
  out.write(`${report.scanned_files} files scanned, ${report.summary.total_findings} findings\n`);
  for (const f of report.findings) out.write(`  [${f.severity}] ${f.file}:${f.line} ${f.rule}: ${f.excerpt}\n`);
}

function clean(report, options, out) {
  out.write(`${report.engine.name} ${report.engine.version}: clean ${report.workspace}\n`);
  out.write('sample engine: nothing is changed, these are the steps a real clean would take\n');
  if (report.findings.length === 0) out.write('no findings, nothing to do\n');
  const backedUp = new Set();
  for (const f of report.findings) {
    if (options.backup && !backedUp.has(f.file)) {
      backedUp.add(f.file);
      out.write(`would back up ${f.file}\n`);
    }
    const action = options.autoFix ? 'would neutralise' : 'would report';
    out.write(`${action} ${f.file}:${f.line} (${f.rule})\n`);
  }
}

function main(argv, stdout, stderr) {
  try {
    const options = parseArguments(argv);
    const root = openWorkspace(options.workspace);
    const report = scan(root, options.maxFiles);
    if (options.command === 'clean') clean(report, options, stdout);
    else if (options.json) stdout.write(JSON.stringify(report, null, 2) + '\n');
    else printReadable(report, stdout);
    return 0;
  } catch (error) {
    if (!(error instanceof UsageError)) throw error;
    stderr.write(`tessaly engine: ${error.message}\n`);
    return USAGE_EXIT;
  }
}

process.exitCode = main(process.argv.slice(2), process.stdout, process.stderr);

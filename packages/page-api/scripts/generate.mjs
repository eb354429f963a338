#!/usr/bin/env node
// Writes the package's generated part from api.json, the one description of
// what the host serves (a unit test of the host checks api.json against its
// grant table, its service tables, its commands and its events):
//
//   dist/api.d.ts  the types: named types, CommandMap, OperationMap, HostEventMap
//   dist/api.js    the same names at run time, for the test double
//
//   node scripts/generate.mjs [OUTPUT_FOLDER]   (default: dist beside this folder)
import { mkdirSync, readFileSync, renameSync, writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const out = resolve(process.argv[2] ?? join(root, 'dist'));
const api = JSON.parse(readFileSync(join(root, 'api.json'), 'utf8'));

const fail = (text) => {
  console.error(`generate: ${text}`);
  process.exit(1);
};

// A key ending in '?' is optional.
const keyOf = (key) => (key.endsWith('?') ? key.slice(0, -1) : key);
const quote = (text) => JSON.stringify(text);
const comment = (doc, indent) => (doc ? `${indent}/** ${doc} */\n` : '');

function argsType(name, entry) {
  const keys = Object.entries(entry.args ?? {});
  let type;
  if (keys.length === 0) {
    type = 'void';
  } else {
    type = `{ ${keys.map(([key, t]) => `${quote(keyOf(key))}${key.endsWith('?') ? '?' : ''}: ${t}`).join('; ')} }`;
  }
  // A raw byte body in place of the JSON arguments.
  if (entry.body) {
    if (type === 'void') fail(`${name}: a byte body needs arguments to stand for`);
    type += ' | ArrayBuffer | ArrayBufferView';
  }
  return type;
}

function callMap(title, entries) {
  let text = `export interface ${title} {\n`;
  for (const [name, entry] of Object.entries(entries)) {
    if (typeof entry.answer !== 'string') fail(`${name} has no answer type`);
    text += comment(entry.doc, '  ');
    text += `  ${quote(name)}: { args: ${argsType(name, entry)}; answer: ${entry.answer} };\n`;
  }
  return `${text}}\n`;
}

// What the double checks at run time: the names, and each call's keys.
function runtimeTable(entries) {
  const table = {};
  for (const [name, entry] of Object.entries(entries)) {
    const keys = Object.keys(entry.args ?? {});
    table[name] = {
      required: keys.filter((key) => !key.endsWith('?')),
      optional: keys.filter((key) => key.endsWith('?')).map(keyOf),
      body: entry.body === true,
    };
  }
  return table;
}

for (const name of Object.keys(api.commands)) {
  if (name.includes('.')) fail(`command ${name}: commands have no service prefix`);
}
for (const name of Object.keys(api.operations)) {
  if (!/^[a-z]+\.[a-z_]+$/.test(name)) fail(`operation ${name} is not service.operation`);
}

const header = '// Generated from api.json by scripts/generate.mjs; do not edit.\n';
let types = header;
for (const [name, type] of Object.entries(api.types)) types += `export type ${name} = ${type};\n`;
types += '\n' + callMap('CommandMap', api.commands);
types += '\n' + callMap('OperationMap', api.operations);
types += '\nexport interface HostEventMap {\n';
for (const [name, payload] of Object.entries(api.events)) types += `  ${quote(name)}: ${payload};\n`;
types += '}\n';
types += '\nexport declare const commands: { readonly [name in keyof CommandMap]: CallShape };\n';
types += 'export declare const operations: { readonly [name in keyof OperationMap]: CallShape };\n';
types += 'export declare const hostEvents: readonly (keyof HostEventMap)[];\n';
types += 'export declare const errorTemplates: { readonly [name: string]: string };\n';
types += 'export interface CallShape { readonly required: readonly string[]; readonly optional: readonly string[]; readonly body: boolean }\n';

const runtime = header +
  `export const commands = Object.freeze(${JSON.stringify(runtimeTable(api.commands), null, 2)});\n` +
  `export const operations = Object.freeze(${JSON.stringify(runtimeTable(api.operations), null, 2)});\n` +
  `export const hostEvents = Object.freeze(${JSON.stringify(Object.keys(api.events))});\n` +
  `export const errorTemplates = Object.freeze(${JSON.stringify(api.errors, null, 2)});\n`;

// Each file whole or not at all, for a reader running beside (another build's tests).
const write = (name, text) => {
  const temporary = join(out, `.${name}.${process.pid}`);
  writeFileSync(temporary, text);
  renameSync(temporary, join(out, name));
};
mkdirSync(out, { recursive: true });
write('api.d.ts', types);
write('api.js', runtime);

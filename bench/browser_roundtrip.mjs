// The browser round trip as a user waits for it, on the private X server that
// tests/own-environment.sh gives: the shortcut pressed as real X key events
// in a page's password field, then Veltrin's fill window having the keys
// (the X input focus), and Return in it until the page's field holds the
// value; beside a minimal host that answers at once (bench/minimal_host),
// from the shortcut to the value in the field. The two hosts take turns, the
// host manifest naming each in turn. Run by bench/browser_roundtrip.sh
// through tests/browser/run.sh, whose harness it shares:
//   node browser_roundtrip.mjs chromium|firefox EXTENSION_DIR VELTRIN MANIFEST
// with VELTRIN_MINIMAL_HOST and VELTRIN_BENCH_RUNS in the environment.
import { execFile } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import { performance } from 'node:perf_hooks';
import { promisify } from 'node:util';
import { launchBrowser, sleep } from './harness.mjs';

const [browserName, extensionDir, veltrin, manifestPath] = process.argv.slice(2);
const minimalHost = process.env.VELTRIN_MINIMAL_HOST;
const runs = Number(process.env.VELTRIN_BENCH_RUNS || 15);
const execFileP = promisify(execFile);
const phrase = 'correct horse';

const server = http.createServer((request, response) => {
  response.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
  response.end('<!DOCTYPE html><html><head><title>login</title></head><body>'
    + '<input id="pw" type="password"></body></html>');
});
await new Promise(resolve => server.listen(0, '127.0.0.1', resolve));
const site = `http://login.example.co.uk:${server.address().port}/login`;

async function xdotool(...args) {
  const { stdout } = await execFileP('xdotool', args, { timeout: 30000 });
  return stdout.trim();
}

// The first moment condition() holds, polled as fast as it answers, or null
// after ms.
async function when(condition, ms) {
  const end = performance.now() + ms;
  while (performance.now() < end) {
    if (await condition())
      return performance.now();
  }
  return null;
}

async function focusedName() {
  try {
    return await xdotool('getwindowfocus', 'getwindowname');
  } catch (e) {
    return '';
  }
}

// The manifest the registration wrote, naming another program.
const manifest = JSON.parse(fs.readFileSync(manifestPath, 'utf8'));
function useHost(path) {
  fs.writeFileSync(manifestPath, JSON.stringify({ ...manifest, path }, null, 2));
}

const { browser } = await launchBrowser(browserName, {
  extensions: [extensionDir], names: ['login.example.co.uk'], windowArgs: ['--window-position=0,0'],
});
const pid = browser.process().pid;
const page = await browser.newPage();
await page.goto(site);
await page.bringToFront();
const browserWindow = (await xdotool('search', '--sync', '--onlyvisible', '--pid', String(pid))).split('\n').pop();
const fieldValue = () => page.$eval('#pw', field => field.value);

// An empty, focused field, the browser's window with the keys, and the
// shortcut: the moment it was pressed.
async function pressShortcut() {
  await page.$eval('#pw', field => { field.value = ''; });
  await page.focus('#pw');
  await xdotool('windowfocus', '--sync', browserWindow);
  await sleep(300);
  const pressed = performance.now();
  await xdotool('key', '--clearmodifiers', 'alt+shift+k');
  return pressed;
}

// One fill through the minimal host: shortcut to value, in ms.
async function minimalRound() {
  useHost(minimalHost);
  const pressed = await pressShortcut();
  const filled = await when(async () => await fieldValue() !== '', 10000);
  return filled === null ? null : { value: filled - pressed };
}

// One fill through veltrin: shortcut to its window focused, and Return to
// the value, in ms.
async function veltrinRound() {
  useHost(veltrin);
  const pressed = await pressShortcut();
  const focused = await when(async () => (await focusedName()).startsWith('Veltrin: fill '), 10000);
  if (focused === null) {
    // Not counted; a window that opened without the focus goes, so that the
    // next round starts as this one did.
    await execFileP('xdotool', ['search', '--name', '^Veltrin: fill ', 'windowkill']).catch(() => {});
    return null;
  }
  await xdotool('type', '--delay', '10', phrase);
  await xdotool('key', 'Tab');
  await xdotool('type', '--delay', '10', phrase);
  const returned = performance.now();
  await xdotool('key', 'Return');
  const filled = await when(async () => await fieldValue() !== '', 10000);
  await when(async () => !(await focusedName()).startsWith('Veltrin: fill '), 10000);
  return filled === null ? null : { focused: focused - pressed, value: filled - returned };
}

function summary(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = sorted.length >> 1;
  const median = sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
  return { min: sorted[0], median };
}

const measured = { minimal: [], focused: [], returned: [] };
try {
  // A round of each first, not counted: a command can be lost while the
  // extension's worker starts, and the first start reads everything from disk.
  await minimalRound();
  await veltrinRound();
  for (let i = 0; i < runs; i++) {
    const minimal = await minimalRound();
    const round = await veltrinRound();
    if (minimal)
      measured.minimal.push(minimal.value);
    if (round) {
      measured.focused.push(round.focused);
      measured.returned.push(round.value);
    }
  }
} finally {
  useHost(veltrin);
  await browser.close();
  server.close();
}

const lines = [
  ['minimal host: shortcut -> value in the field', measured.minimal],
  ['veltrin: shortcut -> its window focused', measured.focused],
  ['veltrin: Return -> value in the field', measured.returned],
];
console.log(`${browserName}, ${runs} rounds each (ms):`);
for (const [what, values] of lines) {
  const { min, median } = summary(values);
  console.log(`  ${what.padEnd(46)} min ${min.toFixed(0).padStart(4)}  median ${median.toFixed(0).padStart(4)}  (${values.length} rounds)`);
}
const above = summary(measured.focused).median - summary(measured.minimal).median;
console.log(`  veltrin's window focused, above the minimal host's value: ${above.toFixed(0)} ms (median)`);
const complete = measured.minimal.length === runs && measured.focused.length === runs;
process.exit(complete ? 0 : 1);

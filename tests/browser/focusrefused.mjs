// Veltrin's extension in a browser as a client of the Wayland compositor that
// tests/own-environment.sh --wayland gives the test (sway), which is told to
// keep the focus from Veltrin's window, as a compositor that prevents focus
// stealing may. Keys come through the compositor's virtual keyboard (wtype),
// to whichever window has the focus, as a person's do. The page's field must
// lose the focus, the page must say where to type, and the phrase typed then
// must not reach the field. The browser's end closes Veltrin's window.
//   node focusrefused.mjs chromium|firefox EXTENSION_DIR
import { execFile } from 'node:child_process';
import http from 'node:http';
import { promisify } from 'node:util';
import { checker, launchBrowser, pageTexts, runChecks, waitFor } from './harness.mjs';

const [browserName, extensionDir] = process.argv.slice(2);
const execFileP = promisify(execFile);
const notice = 'Type your phrase in the Veltrin window';
const { check, failures } = checker(`${browserName} on Wayland`);

const server = http.createServer((request, response) => {
  response.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
  response.end('<!DOCTYPE html><html><head><title>login</title></head><body><form action="/submitted">'
    + '<input id="user" name="user"><input id="pw" name="pw" type="password"></form></body></html>');
});
await new Promise(resolve => server.listen(0, '127.0.0.1', resolve));
const site = `http://login.example.co.uk:${server.address().port}`;

async function run(program, ...args) {
  const { stdout } = await execFileP(program, args, { timeout: 30000 });
  return stdout;
}

// Keys through a new virtual keyboard, whose very first key a client may
// miss while it takes in the new keymap: a lone Shift goes first.
async function wtype(...args) {
  await run('wtype', '-k', 'Shift_L', ...args);
}

// The compositor's windows, each as {name, focused}.
async function windows() {
  const found = [];
  const walk = node => {
    if (node.app_id !== undefined)
      found.push({ name: node.name || '', focused: node.focused === true });
    for (const child of [...(node.nodes || []), ...(node.floating_nodes || [])])
      walk(child);
  };
  walk(JSON.parse(await run('swaymsg', '--raw', '-t', 'get_tree')));
  return found;
}

async function veltrinWindow() {
  return (await windows()).find(window => window.name.startsWith('Veltrin: fill ')) || null;
}

// The rule stands before the browser starts: sway focuses every new window
// but a workspace's first unless a rule says no.
await run('swaymsg', 'no_focus [title="^Veltrin: fill "]');
const { browser, worker } = await launchBrowser(browserName, {
  extensions: [extensionDir],
  names: ['login.example.co.uk'],
  wayland: true,
});
await runChecks({ browser, server, check, failures }, async () => {
  const page = await browser.newPage();
  await page.goto(site + '/login');
  await page.bringToFront();
  await page.focus('#pw');
  check(!!await waitFor(async () => (await windows()).some(w => w.focused && w.name.startsWith('login')), 15000),
    'the browser\'s window has the focus', JSON.stringify(await windows()));

  // Chromium can drop a command that has to start the extension's service
  // worker first: the shortcut is pressed again if no window opens.
  let window = null;
  for (let tries = 0; tries < 2 && !window; tries++) {
    await wtype('-M', 'alt', '-M', 'shift', '-k', 'k', '-m', 'shift', '-m', 'alt');
    window = await waitFor(veltrinWindow, 15000);
  }
  if (!check(!!window, 'the shortcut opens Veltrin\'s window'))
    throw new Error('no Veltrin window');
  check(!window.focused, 'the compositor keeps the focus from it', JSON.stringify(window));

  check(!!await waitFor(() => page.evaluate(() => document.activeElement !== document.getElementById('pw')), 10000),
    'the page\'s field loses the focus');
  // The notice is in a closed shadow root, out of the page's reach: it is
  // read from the accessibility tree, which the automation gives in Chromium
  // only (through its DevTools protocol), as is the extension's own state.
  if (browserName === 'chromium') {
    const shown = await waitFor(async () => (await pageTexts(page)).find(t => t.includes(notice)), 10000);
    check(!!shown, `the page says "${notice}"`);
    const title = await (await worker.worker()).evaluate(async () => {
      const [tab] = await chrome.tabs.query({ active: true, windowType: 'normal' });
      return chrome.action.getTitle({ tabId: tab.id });
    });
    check(title === notice, 'so does the toolbar button', title);
  }

  // The person types the phrase anyway: the keys go to the extension's
  // window or popup, which says where to type. Then they click into the
  // page and type one more key: the page logs it, and as the compositor
  // delivers keys in order, the phrase has been delivered by then.
  await page.evaluate(() => {
    window.logged = [];
    addEventListener('keydown', event => event.isTrusted && event.key !== 'Shift' && logged.push(event.key), true);
  });
  const holding = await waitFor(async () => (await windows()).find(w => w.focused && /^(Extension: \(Veltrin\) - )?Veltrin($| —)/.test(w.name)), 10000);
  check(!!holding, 'the extension\'s window has the keys', JSON.stringify(await windows()));
  await wtype('correct horse');
  check(!!await veltrinWindow(), 'Veltrin\'s window stays open');
  await run('swaymsg', '[title="^login"] focus');
  await waitFor(async () => (await windows()).some(w => w.focused && w.name.startsWith('login')), 10000);
  await wtype('x');
  const logged = await waitFor(() => page.evaluate(() => logged.includes('x') && logged), 10000);
  check(JSON.stringify(logged) === '["x"]', 'the phrase typed before reaches no page script', JSON.stringify(logged));
  const values = await page.evaluate(() => [...document.querySelectorAll('input')].map(field => field.value));
  check(values.every(value => value === ''), 'the phrase typed then reaches no field', JSON.stringify(values));
  // The page saw a key, so nothing will be filled: Veltrin's window closes
  // at once.
  check(!!await waitFor(async () => !await veltrinWindow(), 15000),
    'a key the page saw closes Veltrin\'s window');
  if (browserName === 'chromium') {
    const shown = await waitFor(async () => (await pageTexts(page))
      .find(t => t.startsWith('Keys you typed reached the page')), 10000);
    check(!!shown, 'the page says that keys typed reached it');
  }

  // Again, and the browser quits: the host is told by its input's end, and
  // its window goes with it.
  await page.focus('#pw');
  await wtype('-M', 'alt', '-M', 'shift', '-k', 'k', '-m', 'shift', '-m', 'alt');
  check(!!await waitFor(veltrinWindow, 15000), 'the shortcut opens Veltrin\'s window again');
  await browser.close();
  check(!!await waitFor(async () => !await veltrinWindow(), 15000), 'the browser\'s end closes Veltrin\'s window');
});

// Veltrin's extension in a real browser on a private X server: a login page
// served on 127.0.0.1 under the name login.example.co.uk, the shortcut
// pressed as real X key events, Veltrin's window typed into, the page's
// field read back, and neither selection holding anything. Then what must
// fill nothing.
//   node fill.mjs chromium|firefox EXTENSION_DIR OTHER_EXTENSION_DIR HOST
// HOST is the program that the host manifests name: the window must be its.
import { execFile } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import { promisify } from 'node:util';
import { checker, launchBrowser, runChecks, sleep, waitFor } from './harness.mjs';
import { focusBrowser, pressShortcut, shortcutOpensVeltrin, typeIntoVeltrin, veltrinWindows,
         xdotool } from './xwindow.mjs';

const [browserName, extensionDir, otherExtensionDir, host] = process.argv.slice(2);
const execFileP = promisify(execFile);
const { check, failures } = checker(browserName);

// "correct horse" for example.co.uk, computed once with an independent
// Python model (hashlib.md5 and a hand-written walk over the published table
// rows).
const expectedPassword = 'lountrylapu-84';
const phrase = 'correct horse';

// The pages. Every one has a password field with the id "pw".
const pages = {
  '/login': `<form id="form" action="/submitted"><input id="user" name="user">
    <input id="pw" name="pw" type="password"><button>Log in</button></form>`,
  '/same-origin-frame': '<iframe id="frame" src="/login"></iframe>',
  '/cross-origin-frame': '<iframe id="frame" src="http://other.example.net:PORT/login"></iframe>',
  '/sandboxed-frame': `<iframe id="frame" sandbox="allow-scripts allow-forms"
    srcdoc="<input id=pw type=password>"></iframe>`,
  // The shortcut's key events, made by the page itself, again and again.
  '/synthesised-keys': `<input id="pw" type="password"><script>
    setInterval(() => {
      for (const type of ['keydown', 'keypress', 'keyup'])
        document.activeElement.dispatchEvent(new KeyboardEvent(type,
          { key: 'K', code: 'KeyK', keyCode: 75, altKey: true, shiftKey: true, bubbles: true }));
    }, 50);
  </script>`,
};
const server = http.createServer((request, response) => {
  const path = new URL(request.url, 'http://x').pathname;
  const body = pages[path];
  response.writeHead(body ? 200 : 404, { 'Content-Type': 'text/html; charset=utf-8' });
  response.end(`<!DOCTYPE html><html><head><title>${path}</title></head><body>`
    + (body || '').replaceAll('PORT', String(server.address().port)) + '</body></html>');
});
await new Promise(resolve => server.listen(0, '127.0.0.1', resolve));
const port = server.address().port;
const site = `http://login.example.co.uk:${port}`;

// The program behind a window, by the process it says it belongs to.
async function windowProgram(window) {
  try {
    return fs.readlinkSync(`/proc/${await xdotool('getwindowpid', window)}/exe`);
  } catch (e) {
    return `unknown (${e.message})`;
  }
}

// What an X selection's owner offers (its targets): null while nobody owns
// it (xclip then fails). Never what it holds, which could be a secret.
async function selectionTargets(selection) {
  try {
    const { stdout } = await execFileP('xclip', ['-o', '-selection', selection, '-t', 'TARGETS'],
      { timeout: 10000 });
    return stdout.trim().split('\n').join(' ');
  } catch (e) {
    return null;
  }
}

// Nobody owns the clipboard or the primary selection: no secret goes there,
// nor anything else a fill could have put there.
async function checkSelectionsEmpty(when) {
  for (const selection of ['clipboard', 'primary']) {
    const targets = await selectionTargets(selection);
    check(targets === null, `the ${selection} selection is empty ${when}`, `it is owned, offering ${targets}`);
  }
}

async function fieldValue(frame) {
  return frame.$eval('#pw', field => field.value);
}

async function open(browser, path) {
  const page = await browser.newPage();
  await page.goto(site + path);
  await page.bringToFront();
  return page;
}

// The frame holding the field to focus: the page's own, or its iframe's.
async function fieldFrame(page, path) {
  if (!path.endsWith('-frame'))
    return page.mainFrame();
  const handle = await page.waitForSelector('#frame');
  const frame = await handle.contentFrame();
  await frame.waitForSelector('#pw');
  return frame;
}

async function run(browser, pid) {
  // Fills, with the window's own focus and no submit.
  {
    const page = await open(browser, '/login');
    await page.focus('#pw');
    const started = Date.now();
    const window = await shortcutOpensVeltrin(pid, browserName);
    check(!!window, 'the shortcut opens Veltrin\'s window');
    if (!window)
      throw new Error('no Veltrin window: the phrase is not typed anywhere');
    const name = window ? await xdotool('getwindowname', window) : '';
    check(name === `Veltrin: fill ${site} (not secure)`, 'the window names the page\'s origin', name);
    const program = await windowProgram(window);
    check(program === fs.realpathSync(host), `the window is ${host}'s`, program);
    await sleep(500);
    await typeIntoVeltrin([['type', phrase], ['key', 'Tab'], ['type', phrase]]);
    await checkSelectionsEmpty('while the phrase is in Veltrin\'s window');
    await typeIntoVeltrin([['key', 'Return']]);
    const value = await waitFor(async () => await fieldValue(page.mainFrame()) || null, 30000);
    console.log(`${browserName}: round trip ${((Date.now() - started) / 1000).toFixed(1)} s, typing included`);
    check(value === expectedPassword, 'the field holds the password for example.co.uk', value);
    check(await page.$eval('#user', field => field.value) === '', 'the other field is untouched');
    await sleep(500);
    check(new URL(page.url()).pathname === '/login', 'nothing was submitted', page.url());
    check((await veltrinWindows()).length === 0, 'the window closed');
    await checkSelectionsEmpty('after the fill');
    await page.close();
  }

  // A same-origin frame is the page's own.
  {
    const page = await open(browser, '/same-origin-frame');
    const frame = await fieldFrame(page, '/same-origin-frame');
    await frame.focus('#pw');
    if (!check(!!await shortcutOpensVeltrin(pid, browserName), 'a same-origin frame\'s field asks'))
      throw new Error('no Veltrin window: the phrase is not typed anywhere');
    await sleep(500);
    await typeIntoVeltrin([['type', phrase], ['key', 'Tab'], ['type', phrase], ['key', 'Return']]);
    const value = await waitFor(async () => await fieldValue(frame) || null, 30000);
    check(value === expectedPassword, 'a same-origin frame\'s field is filled', value);
    await page.close();
  }

  // Escape cancels and leaves the field as it was.
  {
    const page = await open(browser, '/login');
    await page.type('#pw', 'typed before');
    await page.focus('#pw');
    if (!check(!!await shortcutOpensVeltrin(pid, browserName), 'the window opens again'))
      throw new Error('no Veltrin window: the phrase is not typed anywhere');
    await sleep(500);
    await typeIntoVeltrin([['type', phrase], ['key', 'Tab'], ['type', phrase], ['key', 'Escape']]);
    check(!!await waitFor(async () => (await veltrinWindows()).length === 0, 15000), 'Escape closes the window');
    await sleep(1500);
    check(await fieldValue(page.mainFrame()) === 'typed before', 'a cancel leaves the field as it was',
      await fieldValue(page.mainFrame()));
    await page.close();
  }

  // The user clicked another field while the window was open: the fill
  // checks again and writes nothing.
  {
    const page = await open(browser, '/login');
    await page.focus('#pw');
    const window = await shortcutOpensVeltrin(pid, browserName);
    if (!check(!!window, 'the window opens for a field the user then leaves'))
      throw new Error('no Veltrin window: the phrase is not typed anywhere');
    // The click takes Chromium's window to the front: the user goes back
    // to Veltrin's to type.
    await page.click('#user');
    await xdotool('windowfocus', '--sync', window);
    await sleep(500);
    await typeIntoVeltrin([['type', phrase], ['key', 'Tab'], ['type', phrase], ['key', 'Return']]);
    check(!!await waitFor(async () => (await veltrinWindows()).length === 0, 15000), 'Return closes the window');
    await sleep(1500);
    check(await fieldValue(page.mainFrame()) === '', 'a field the user clicked away from is not filled',
      await fieldValue(page.mainFrame()));
    check(await page.$eval('#user', field => field.value) === '', 'nor is the field that has it');
    await page.close();
  }

  // What must not even ask Veltrin.
  for (const [path, what] of [['/cross-origin-frame', 'a cross-origin frame\'s field'],
                              ['/sandboxed-frame', 'a sandboxed frame\'s field'],
                              ['/synthesised-keys', 'a page that makes the shortcut\'s key events']]) {
    const page = await open(browser, path);
    const frame = await fieldFrame(page, path);
    await frame.focus('#pw');
    if (path === '/synthesised-keys') {
      // Keys sent by automation reach the page, not the browser's shortcuts.
      await focusBrowser(pid);
      await page.keyboard.down('Alt');
      await page.keyboard.down('Shift');
      await page.keyboard.press('KeyK');
      await page.keyboard.up('Shift');
      await page.keyboard.up('Alt');
    } else {
      await pressShortcut(pid);
    }
    const opened = await waitFor(async () => (await veltrinWindows()).length > 0, 5000);
    check(!opened, `${what} does not open Veltrin's window`);
    if (opened) {
      await xdotool('key', 'Escape');
      await waitFor(async () => (await veltrinWindows()).length === 0, 15000);
    }
    check(await fieldValue(frame) === '', `${what} is not filled`);
    await page.close();
  }
}

// Another extension asks for Veltrin's host on its own: the host manifests
// name only Veltrin's, so the browser refuses to start the host.
async function otherExtensionOutcome(browser) {
  const seen = await waitFor(async () => {
    for (const page of await browser.pages()) {
      // Firefox reports an extension page's address as about:blank; the page knows its own.
      const url = await page.evaluate(() => location.href).catch(() => page.url());
      if (url.includes('outcome.html#'))
        return decodeURIComponent(url.split('#')[1]);
    }
    return null;
  }, 30000);
  return seen || 'no outcome';
}

const { browser } = await launchBrowser(browserName, {
  extensions: [extensionDir, otherExtensionDir],
  names: ['login.example.co.uk', 'other.example.net'],
  windowArgs: ['--window-position=0,0'],
});
await sleep(browserName === 'chromium' ? 1000 : 2000);
const pid = browser.process().pid;
await runChecks({ browser, server, check, failures }, async () => {
  if (browserName === 'firefox')
    await browser.installExtension(otherExtensionDir);
  const outcome = await otherExtensionOutcome(browser);
  check(outcome.startsWith('refused'), 'another extension is refused the host', outcome);
  check((await veltrinWindows()).length === 0, 'another extension opens no window');
  await run(browser, pid);
});

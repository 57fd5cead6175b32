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
import { browserWindow, focusBrowser, pressShortcut, shortcutOpensVeltrin, typeIntoVeltrin,
         veltrinWindows, xdotool } from './xwindow.mjs';

const [browserName, extensionDir, otherExtensionDir, host] = process.argv.slice(2);
const execFileP = promisify(execFile);
const { check, failures } = checker(browserName);

// "correct horse" for example.co.uk, computed once with an independent
// Python model (hashlib.md5 and a hand-written walk over the published table
// rows).
const expectedPassword = 'lountrylapu-84';
const phrase = 'correct horse';

const keyLogger = `<script>
  // The shortcut itself (Firefox shows the page its keydown) is not counted.
  window.logged = [];
  for (const type of ['keydown', 'keypress', 'input'])
    addEventListener(type, event => event.isTrusted && !['Alt', 'Shift'].includes(event.key)
      && !(event.altKey && event.shiftKey) && logged.push(type + ' ' + (event.key || '')), true);
</script>`;

// The pages. Every one has a password field with the id "pw".
const pages = {
  '/login': `<form id="form" action="/submitted" style="text-align:center"><input id="user" name="user">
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
  // Logs every trusted key and input it sees, as a keylogger would.
  '/keylog': `<input id="user"><input id="pw" type="password">${keyLogger}`,
  // The same, and takes its field's focus back whenever it loses it.
  '/refocus': `<input id="user"><input id="pw" type="password">${keyLogger}<script>
    document.getElementById('pw').addEventListener('blur', () => document.getElementById('pw').focus());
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

// Waits until window has the keyboard focus; false when it does not get it.
async function hasFocus(window, ms = 15000) {
  return !!await waitFor(async () => await xdotool('getwindowfocus') === window, ms);
}

// The extension's notice has shown in the page: the request has ended.
async function noticeShown(page, ms = 15000) {
  return !!await waitFor(() => page.$('[data-veltrin-notice]'), ms);
}

// Where the notice shows, as [left, top, right, bottom] in the page: read
// through Chromium's DevTools protocol, which reaches into its closed shadow
// root. Null where the browser has no such protocol, or no notice shows.
async function noticeBox(page) {
  if (browserName !== 'chromium')
    return null;
  const cdp = await page.createCDPSession();
  try {
    const { root } = await cdp.send('DOM.getDocument', { depth: -1, pierce: true });
    const find = node => {
      const attributes = node.attributes || [];
      if (attributes.includes('role') && attributes[attributes.indexOf('role') + 1] === 'status')
        return node;
      for (const child of [...(node.children || []), ...(node.shadowRoots || [])]) {
        const found = find(child);
        if (found)
          return found;
      }
      return null;
    };
    const notice = find(root);
    if (!notice)
      return null;
    const { model } = await cdp.send('DOM.getBoxModel', { backendNodeId: notice.backendNodeId });
    const [left, top, , , right, bottom] = model.border;
    return [left, top, right, bottom];
  } finally {
    await cdp.detach();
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
    const window = await shortcutOpensVeltrin(pid, browserName, page);
    check(!!window, 'the shortcut opens Veltrin\'s window');
    if (!window)
      throw new Error('no Veltrin window: the phrase is not typed anywhere');
    const name = window ? await xdotool('getwindowname', window) : '';
    check(name === `Veltrin: fill ${site} (not secure)`, 'the window names the page\'s origin', name);
    const program = await windowProgram(window);
    check(program === fs.realpathSync(host), `the window is ${host}'s`, program);
    check(await hasFocus(window), 'the window has the keyboard focus');
    await typeIntoVeltrin([['type', phrase], ['key', 'Tab'], ['type', phrase]]);
    await checkSelectionsEmpty('while the phrase is in Veltrin\'s window');
    await typeIntoVeltrin([['key', 'Return']]);
    const value = await waitFor(async () => await fieldValue(page.mainFrame()) || null, 30000);
    console.log(`${browserName}: round trip ${((Date.now() - started) / 1000).toFixed(1)} s, typing included`);
    check(value === expectedPassword, 'the field holds the password for example.co.uk', value);
    check(await page.$eval('#user', field => field.value) === '', 'the other field is untouched');
    check(await noticeShown(page), 'the page says it was filled');
    if (browserName === 'chromium') {
      const notice = await noticeBox(page);
      // The form is centred at the top, where a notice centred there would
      // cover it.
      const form = await page.$$eval('#form > *', elements => elements.map(element => {
        const box = element.getBoundingClientRect();
        return [box.left, box.top, box.right, box.bottom];
      }));
      const overlaps = box => notice[0] < box[2] && box[0] < notice[2] && notice[1] < box[3] && box[1] < notice[3];
      check(!!notice && !form.some(overlaps), 'the notice covers none of the form', JSON.stringify({ notice, form }));
    }
    check(new URL(page.url()).pathname === '/login', 'nothing was submitted', page.url());
    check((await veltrinWindows()).length === 0, 'the window closed');
    await checkSelectionsEmpty('after the fill');
    await page.close();
  }

  // A second shortcut in the same tab, the browser's window in front again:
  // the open window comes back to the front, and no second one opens.
  {
    const page = await open(browser, '/login');
    await page.focus('#pw');
    const window = await shortcutOpensVeltrin(pid, browserName, page);
    if (!check(!!window, 'the window opens for a second shortcut'))
      throw new Error('no Veltrin window: the phrase is not typed anywhere');
    await hasFocus(window);
    await pressShortcut(pid, page);
    check(await hasFocus(window), 'a second shortcut gives the open window the focus again');
    check((await veltrinWindows()).length === 1, 'and opens no other', String(await veltrinWindows()));
    await typeIntoVeltrin([['type', phrase], ['key', 'Tab'], ['type', phrase], ['key', 'Return']]);
    const value = await waitFor(async () => await fieldValue(page.mainFrame()) || null, 30000);
    check(value === expectedPassword, 'the field is filled after a second shortcut', value);
    await page.close();
  }

  // The asking tab navigates, or closes: Veltrin's window closes at once,
  // before the phrase is typed for a page that is no longer there.
  for (const [what, leave] of [['navigates', page => page.goto(`${site}/same-origin-frame`)],
                               ['closes', page => page.close()]]) {
    const page = await open(browser, '/login');
    await page.focus('#pw');
    const window = await shortcutOpensVeltrin(pid, browserName, page);
    if (!check(!!window, `the window opens for a tab that then ${what}`))
      throw new Error('no Veltrin window: the phrase is not typed anywhere');
    await hasFocus(window);
    await leave(page);
    check(!!await waitFor(async () => (await veltrinWindows()).length === 0, 15000),
      `the tab ${what}: Veltrin's window closes`);
    if (!page.isClosed())
      await page.close();
  }

  // A same-origin frame is the page's own.
  {
    const page = await open(browser, '/same-origin-frame');
    const frame = await fieldFrame(page, '/same-origin-frame');
    await frame.focus('#pw');
    const window = await shortcutOpensVeltrin(pid, browserName, page);
    if (!check(!!window, 'a same-origin frame\'s field asks'))
      throw new Error('no Veltrin window: the phrase is not typed anywhere');
    await hasFocus(window);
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
    const window = await shortcutOpensVeltrin(pid, browserName, page);
    if (!check(!!window, 'the window opens again'))
      throw new Error('no Veltrin window: the phrase is not typed anywhere');
    await hasFocus(window);
    await typeIntoVeltrin([['type', phrase], ['key', 'Tab'], ['type', phrase], ['key', 'Escape']]);
    check(!!await waitFor(async () => (await veltrinWindows()).length === 0, 15000), 'Escape closes the window');
    check(await noticeShown(page), 'the page says nothing was filled');
    check(!!await waitFor(() => page.evaluate(() => document.activeElement.id === 'pw'), 10000),
      'the field has its focus back');
    check(await fieldValue(page.mainFrame()) === 'typed before', 'a cancel leaves the field as it was',
      await fieldValue(page.mainFrame()));
    await page.close();
  }

  // The user clicked another field while the window was open: the fill
  // checks again and writes nothing.
  {
    const page = await open(browser, '/login');
    await page.focus('#pw');
    const window = await shortcutOpensVeltrin(pid, browserName, page);
    if (!check(!!window, 'the window opens for a field the user then leaves'))
      throw new Error('no Veltrin window: the phrase is not typed anywhere');
    await hasFocus(window);
    // The click takes the browser's window to the front: the user goes back
    // to Veltrin's to type.
    await page.click('#user');
    await xdotool('windowfocus', '--sync', window);
    await hasFocus(window);
    await typeIntoVeltrin([['type', phrase], ['key', 'Tab'], ['type', phrase], ['key', 'Return']]);
    check(!!await waitFor(async () => (await veltrinWindows()).length === 0, 15000), 'Return closes the window');
    check(await noticeShown(page), 'the page says nothing was filled');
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
      await pressShortcut(pid, page);
    }
    // A refusal shows the notice; the page's own key events show nothing.
    const opened = path === '/synthesised-keys'
      ? await waitFor(async () => (await veltrinWindows()).length > 0, 5000)
      : (check(await noticeShown(page), `${what} is refused in the page`), (await veltrinWindows()).length > 0);
    check(!opened, `${what} does not open Veltrin's window`);
    if (opened) {
      await xdotool('key', 'Escape');
      await waitFor(async () => (await veltrinWindows()).length === 0, 15000);
    }
    check(await fieldValue(frame) === '', `${what} is not filled`);
    await page.close();
  }
}

// Keys typed a moment after the shortcut, before Veltrin's window is up, on
// a page that logs every trusted key and one that takes its field's focus
// back: the extension's window (Chromium) or popup (Firefox) is there to take
// them. Whatever the page saw, it must not get the password; where it saw
// nothing, the field is filled. The delays are a fast typist's first keys
// after the shortcut; how many reach the page is printed, as a measurement.
const keyDelays = (process.env.VELTRIN_KEY_DELAYS || '100,200,300').split(',').map(Number);
const keyRuns = Number(process.env.VELTRIN_KEY_RUNS || 1);
const keyPages = (process.env.VELTRIN_KEY_PAGES || '/keylog,/refocus').split(',');

async function keysAfterShortcut(browser, pid, path, delay) {
  const page = await open(browser, path);
  await page.focus('#pw');
  const shown = await browserWindow(pid);
  await xdotool('windowfocus', '--sync', shown);
  await waitFor(async () => await xdotool('getwindowfocus') === shown, 5000);
  await xdotool('key', '--clearmodifiers', 'alt+shift+k');
  await sleep(delay);
  await xdotool('type', '--delay', '30', 'corr');
  // Either Veltrin's window takes the keyboard, or the extension ended the
  // request because the page saw a key.
  const window = await waitFor(async () => {
    const [found] = await veltrinWindows();
    if (found && await xdotool('getwindowfocus') === found)
      return found;
    return await page.$('[data-veltrin-notice]') ? 'ended' : null;
  }, 15000);
  if (window && window !== 'ended') {
    // What the extension's window did not take went here: replaced.
    await typeIntoVeltrin([['key', 'ctrl+a'], ['type', phrase], ['key', 'Tab'], ['key', 'ctrl+a'],
                           ['type', phrase], ['key', 'Return']]);
  }
  await noticeShown(page);
  const seen = await page.evaluate(() => logged);
  const logged = seen.length;
  const value = await fieldValue(page.mainFrame());
  const what = `${path}, keys ${delay} ms after the shortcut`;
  console.log(`${browserName}: ${what}: the page saw ${logged} key events${logged ? ` (${seen.join(', ')})` : ''}, ${value === expectedPassword ? 'filled' : 'not filled'}`);
  // How soon the extension's window takes the keys is a matter of speed,
  // which a loaded machine slows: measured (bench/ and the lines above), not
  // asserted. What holds at any speed is asserted below.
  if (logged === 0)
    check(value === expectedPassword, `${what}: filled`, window === 'ended' ? 'the request ended' : value);
  else
    check(value !== expectedPassword, `${what}: the page saw keys, and nothing is filled`);
  check((await veltrinWindows()).length === 0, `${what}: Veltrin's window closed`);
  await page.close();
  return logged;
}

async function runKeyTiming(browser, pid) {
  for (const path of keyPages) {
    for (const delay of keyDelays) {
      let leaked = 0;
      for (let run = 0; run < keyRuns; run++)
        leaked += await keysAfterShortcut(browser, pid, path, delay) > 0 ? 1 : 0;
      if (keyRuns > 1)
        console.log(`${browserName}: ${path} at ${delay} ms: keys reached the page in ${leaked} of ${keyRuns} runs`);
    }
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
const pid = browser.process().pid;
await runChecks({ browser, server, check, failures }, async () => {
  if (browserName === 'firefox')
    await browser.installExtension(otherExtensionDir);
  const outcome = await otherExtensionOutcome(browser);
  check(outcome.startsWith('refused'), 'another extension is refused the host', outcome);
  check((await veltrinWindows()).length === 0, 'another extension opens no window');
  if (!process.env.VELTRIN_KEY_ONLY)
    await run(browser, pid);
  await runKeyTiming(browser, pid);
});

// Veltrin's extension on pages of the shapes users meet, in a real browser on
// a private X server, as fill.mjs does for a plain form: scripts that move the
// focus or re-make the field, fields in closed shadow roots and in frames
// inside shadow roots, pages that wait for key events, sign-up and change
// forms, a maxlength shorter than the password; and frames of other origins,
// where the user lets Veltrin in through the browser's own question, or not.
// One row per page: what the user picks, and what the page holds afterwards.
//   node shapes.mjs chromium|firefox EXTENSION_DIR
import http from 'node:http';
import { checker, launchBrowser, pageTexts, runChecks, waitFor } from './harness.mjs';
import { pressShortcut, searchWindows, shortcutOpensVeltrin, typeIntoVeltrin, veltrinWindows, xdotool } from './xwindow.mjs';

const [browserName, extensionDir] = process.argv.slice(2);
const { check, failures } = checker(browserName);

// "correct horse" for example.co.uk, computed once with an independent
// Python model (hashlib.md5 and a hand-written walk over the published table
// rows), as in fill.mjs.
const password = 'lountrylapu-84';
const phrase = 'correct horse';

// Every page says, in a script of its own, which field the user picks
// (pick(), for fields the automation cannot reach, such as in a closed
// shadow root) and what it holds (report()); ready() when it has loaded.
const login = `<form id="form"><input id="user" name="user"><input id="pw" name="pw" type="password">
  <button id="go">Log in</button></form>`;
const byId = `globalThis.pick = () => document.getElementById('pw');
  globalThis.report = () => ({ pw: document.getElementById('pw').value, user: document.getElementById('user').value });`;
// A form of these inputs, the one with the id "pw" picked, each input's
// value reported by its id.
const passwordInput = (id, autocomplete) => `<input id="${id}" type="password"`
  + (autocomplete ? ` autocomplete="${autocomplete}">` : '>');
const form = (...inputs) => `<form>${inputs.join('')}</form><script>
  globalThis.pick = () => document.getElementById('pw');
  globalThis.report = () => Object.fromEntries([...document.querySelectorAll('input')].map(f => [f.id, f.value]));
  </script>`;
// A field the page makes anew, with its value, whenever it loses the focus.
const remade = `const arm = field => field.addEventListener('blur', () => {
    const copy = field.cloneNode();
    copy.value = field.value;
    field.replaceWith(copy);
    arm(copy);
  });
  arm(document.querySelector('input[type=password]'));`;
const shapes = [
  { path: '/trap-refocus', what: 'a dialog that pulls the focus back to its first field',
    body: `<div id="dialog" role="dialog" aria-modal="true">${login}</div><script>${byId}
      const dialog = document.getElementById('dialog');
      dialog.addEventListener('focusout', event => {
        if (!dialog.contains(event.relatedTarget))
          setTimeout(() => document.getElementById('user').focus());
      });</script>`,
    expect: { pw: password, user: '' } },
  { path: '/trap-poll', what: 'a dialog that pulls the focus from the body',
    body: `<div id="dialog" role="dialog" aria-modal="true">${login}</div><script>${byId}
      setInterval(() => {
        if (document.activeElement === document.body)
          document.getElementById('user').focus();
      }, 50);</script>`,
    expect: { pw: password, user: '' } },
  { path: '/floating-label', what: 'a field re-made on blur, found by its form and name',
    body: `${login}<script>${byId}${remade}</script>`,
    expect: { pw: password, user: '' } },
  { path: '/floating-label-unnamed', what: 'a field re-made on blur, the form\'s only password input',
    body: `<form><input id="user"><input type="password"></form><script>${remade}
      globalThis.pick = () => document.querySelector('input[type=password]');
      globalThis.report = () => ({ pw: pick().value, user: document.getElementById('user').value });</script>`,
    expect: { pw: password, user: '' } },
  { path: '/closed-shadow', what: 'a closed shadow root',
    body: `<login-box></login-box><script>
      const root = document.querySelector('login-box').attachShadow({ mode: 'closed' });
      root.innerHTML = '${login.replaceAll('\n', '')}';
      globalThis.pick = () => root.getElementById('pw');
      globalThis.report = () => ({ pw: root.getElementById('pw').value, user: root.getElementById('user').value });</script>`,
    expect: { pw: password, user: '' } },
  { path: '/frame-in-shadow', what: 'a same-origin frame inside an open shadow root',
    body: `<login-box></login-box><script>
      const root = document.querySelector('login-box').attachShadow({ mode: 'open' });
      root.innerHTML = '<iframe src="/plain"></iframe>';
      const inner = () => root.querySelector('iframe').contentDocument;
      globalThis.ready = () => !!inner().getElementById('pw');
      globalThis.pick = () => inner().getElementById('pw');
      globalThis.report = () => ({ pw: pick().value, user: inner().getElementById('user').value });</script>`,
    expect: { pw: password, user: '' } },
  { path: '/keyup', what: 'a page that enables "Log in" on keyup',
    body: `${login}<script>${byId}
      const go = document.getElementById('go');
      go.disabled = true;
      document.getElementById('pw').addEventListener('keyup', event => { go.disabled = !event.target.value; });
      const report = globalThis.report;
      globalThis.report = () => ({ ...report(), login: go.disabled ? 'disabled' : 'enabled' });</script>`,
    expect: { pw: password, user: '', login: 'enabled' } },
  { path: '/sign-up', what: 'a sign-up form: the password and its confirmation',
    body: form('<input id="user">', passwordInput('pw'), passwordInput('again')),
    expect: { user: '', pw: password, again: password } },
  { path: '/change', what: 'a change form: the new password and its confirmation, never the current one',
    body: form(passwordInput('current', 'current-password'), passwordInput('pw', 'new-password'),
               passwordInput('again', 'new-password')),
    expect: { current: '', pw: password, again: password } },
  { path: '/change-current', what: 'a change form\'s current password alone',
    body: form(passwordInput('pw', 'current-password'), passwordInput('new', 'new-password'),
               passwordInput('again', 'new-password')),
    expect: { pw: password, new: '', again: '' } },
  { path: '/maxlength', what: 'a field whose maxlength is shorter than the password',
    body: form('<input id="user">', '<input id="pw" type="password" maxlength="8">'),
    expect: { user: '', pw: password },
    notice: 'the field takes only 8 characters and the password is longer' },
];
// Frames of other origins, in the order a user meets them: access to
// auth.example.co.uk is first refused, then given, and so already there for
// the page whose frame moved on.
const frame = src => `<iframe src="${src}"></iframe>`;
// A page's script that logs every key a person types into it.
const keyLog = `<script>globalThis.seen = [];
  addEventListener('keydown', event => event.isTrusted && event.key.length === 1 && !event.altKey && !event.ctrlKey
    && seen.push(event.key), true);</script>`;
const frames = [
  { path: '/other-site-frame', what: 'a frame of another site', frame: 'http://login.other.example:PORT',
    body: frame('http://login.other.example:PORT/plain'),
    refused: 'the field is in a frame of other.example, another site than example.co.uk' },
  { path: '/same-site-frame', what: 'a frame of the same site, access refused', frame: 'http://auth.example.co.uk:PORT',
    body: frame('http://auth.example.co.uk:PORT/plain'), access: 'deny',
    refused: 'Veltrin may not fill fields of http://auth.example.co.uk:PORT' },
  { path: '/same-site-frame', what: 'a frame of the same site, access given', frame: 'http://auth.example.co.uk:PORT',
    body: frame('http://auth.example.co.uk:PORT/plain'), access: 'allow',
    title: 'Veltrin: fill http://auth.example.co.uk:PORT (not secure)' },
  // A frame Veltrin may enter now, logging every key it gets: keys typed
  // right after the shortcut either reach it, and nothing is filled, or
  // they do not, and the fill goes ahead.
  { path: '/same-site-frame-keys', what: 'keys typed at once into a frame Veltrin may enter',
    frame: 'http://auth.example.co.uk:PORT', body: frame('http://auth.example.co.uk:PORT/keylog') + keyLog, keys: true },
  // The page names a frame of its site, which went on to another site's.
  { path: '/moved-frame', what: 'a frame whose address names the same site, moved to another site',
    frame: 'http://other.example.net:PORT', body: frame('http://auth.example.co.uk:PORT/moved'),
    refused: 'The focused field is not in a frame of http://auth.example.co.uk:PORT' },
];
const pages = Object.fromEntries([...shapes, ...frames].map(shape => [shape.path, shape.body]));
pages['/plain'] = login;
pages['/keylog'] = login + keyLog;

const server = http.createServer((request, response) => {
  const path = new URL(request.url, 'http://x').pathname;
  if (path === '/moved') {
    response.writeHead(302, { Location: `http://other.example.net:${server.address().port}/plain` });
    response.end();
    return;
  }
  const body = pages[path];
  response.writeHead(body ? 200 : 404, { 'Content-Type': 'text/html; charset=utf-8' });
  response.end(`<!DOCTYPE html><html><head><title>shape</title></head><body>`
    + (body || '').replaceAll('PORT', String(server.address().port)) + '</body></html>');
});
await new Promise(resolve => server.listen(0, '127.0.0.1', resolve));
const port = server.address().port;
const site = `http://login.example.co.uk:${port}`;

// The page's notice, which lives in a closed shadow root: the automation
// reads it from the accessibility tree in Chromium only.
async function noticeShows(page, text) {
  if (browserName !== 'chromium')
    return true;
  return !!await waitFor(async () => (await pageTexts(page)).some(t => t.includes(text)), 10000);
}

async function tryShape(browser, pid, shape) {
  const page = await browser.newPage();
  await page.goto(site + shape.path);
  await page.bringToFront();
  await page.waitForFunction(() => !globalThis.ready || globalThis.ready(), { timeout: 15000 });
  await page.evaluate(() => globalThis.pick().focus());
  if (!check(!!await shortcutOpensVeltrin(pid, browserName, page), `${shape.what}: the window opens`)) {
    await page.close();
    return;
  }
  await typeIntoVeltrin([['type', phrase], ['key', 'Tab'], ['type', phrase], ['key', 'Return']]);
  const expected = JSON.stringify(shape.expect);
  const seen = await waitFor(async () => {
    const now = JSON.stringify(await page.evaluate(() => globalThis.report()));
    return now === expected ? now : null;
  }, 15000) || JSON.stringify(await page.evaluate(() => globalThis.report()));
  check(seen === expected, `${shape.what}: filled as expected`, seen.replaceAll(password, '<password>'));
  if (shape.notice)
    check(await noticeShows(page, shape.notice), `${shape.what}: the notice says "${shape.notice}"`);
  check(!!await waitFor(async () => (await veltrinWindows()).length === 0, 15000), `${shape.what}: the window closed`);
  await page.close();
}

// The visible windows whose names match: the extension's window that asks
// about a frame is named for it; Firefox's popups, its question about access
// among them, are all named "Firefox".
function windowsNamed(name) {
  return searchWindows('--name', name);
}
const firefoxPopups = () => windowsNamed('^Firefox$');

// Presses until it took: press(), then up to 2 s for done(), at most ten
// times. The browsers' questions ignore presses for a moment after they
// show (a guard against clicks meant for what was there before).
async function pressUntil(press, done) {
  for (let i = 0; i < 10; i++) {
    await press();
    if (await waitFor(done, 2000))
      return true;
  }
  return false;
}

// The extension's question whether Veltrin may fill the frame's fields,
// answered with the user's keys: Tab to its first button, "Let Veltrin fill
// fields there", and Space. Then the browser's own question: Chromium shows
// it inside the extension's window, at the top, centred, with "Deny" first
// and focused, "Allow" to its right and no key for it, so it is clicked;
// Firefox in a popup of its own, whose access keys answer it.
async function answerAccess(frame, allow) {
  const window = await waitFor(async () => (await windowsNamed(`Veltrin: a frame of ${frame}`))[0], 15000);
  if (!check(!!window, `the extension asks about ${frame}`))
    return;
  await xdotool('windowfocus', '--sync', window);
  await xdotool('key', 'Tab', 'space');
  const what = `the browser's question is answered: ${allow ? 'allow' : 'deny'}`;
  const answered = allow ? async () => (await veltrinWindows()).length > 0
    : async () => (await windowsNamed(`Veltrin: a frame of ${frame}`)).length === 0;
  if (browserName === 'chromium') {
    const geometry = await xdotool('getwindowgeometry', window);
    const [x, y] = geometry.match(/Position: (\d+),(\d+)/).slice(1).map(Number);
    const width = Number(geometry.match(/Geometry: (\d+)x/)[1]);
    const button = [String(x + width / 2 + (allow ? 168 : 90)), String(y + 172)];
    check(await pressUntil(() => xdotool('mousemove', ...button, 'click', '1'), answered), what);
    return;
  }
  check(!!await waitFor(async () => (await firefoxPopups()).length > 0, 15000), 'the browser asks too');
  check(await pressUntil(() => xdotool('key', allow ? 'alt+a' : 'alt+d'), answered), what);
}

// Keys typed 30 ms apart from the moment of the shortcut, as a fast typist
// starts on the phrase, into a frame whose origin the user has let Veltrin
// into: what the frame saw decides what may happen. Keys may also go to the
// page around it (watched, they end the request), the extension's window or,
// on a slow machine, Veltrin's own, whose fields are typed over.
async function typeAtOnce(page, field, value) {
  await pressShortcut(browser.process().pid, page);
  await xdotool('type', '--delay', '30', 'corr');
  // Where the frame saw a key early, no window opens at all; later, it closes.
  const window = await waitFor(async () => (await veltrinWindows())[0], 15000);
  const seen = await field.evaluate(() => globalThis.seen.join(''));
  const pageSeen = await page.evaluate(() => globalThis.seen.join(''));
  console.log(`${browserName}: the frame saw ${seen.length} keys (${seen}), the page ${pageSeen.length}; `
    + (window ? 'the window opened' : 'no window'));
  if (window && (await veltrinWindows()).length) {
    await typeIntoVeltrin([['key', 'ctrl+a'], ['type', phrase], ['key', 'Tab'], ['key', 'ctrl+a'], ['type', phrase],
                           ['key', 'Return']]);
    await waitFor(async () => (await veltrinWindows()).length === 0, 15000);
  }
  const anySeen = seen || pageSeen;
  const filled = await waitFor(async () => await value() === password, anySeen ? 3000 : 15000);
  check(!seen || !filled, 'a frame that saw keys typed after the shortcut is not filled', seen);
  check(!!anySeen || !!filled, 'where no page saw a key, the frame is filled', window ? 'the window opened' : 'no window');
}

// A field in a frame of another origin: for another site, refused at once,
// without any question; for the page's site, filled once the user lets
// Veltrin in (nothing filled when not), and only where the frame's own
// document is of the origin the user let in.
async function tryFrame(pid, shape) {
  const page = await browser.newPage();
  await page.goto(site + shape.path);
  await page.bringToFront();
  const origin = shape.frame.replace('PORT', port);
  const field = await waitFor(() => page.frames().find(f => f.url().startsWith(origin + '/')), 15000);
  if (!check(!!field, `${shape.what}: the frame loads`)) {
    await page.close();
    return;
  }
  await field.waitForSelector('#pw');
  await field.focus('#pw');
  const value = () => field.evaluate(() => document.getElementById('pw').value);
  const refused = shape.refused && shape.refused.replace('PORT', port);
  if (shape.keys) {
    await typeAtOnce(page, field, value);
    await page.close();
    return;
  }
  if (shape.access) {
    await pressShortcut(pid, page);
    await answerAccess(origin, shape.access === 'allow');
  }
  if (shape.access === 'allow') {
    const window = await waitFor(async () => (await veltrinWindows())[0], 15000);
    if (check(!!window, `${shape.what}: the window opens`)) {
      check(await xdotool('getwindowname', window) === shape.title.replace('PORT', port),
            `${shape.what}: the window names the frame's origin`);
      await typeIntoVeltrin([['type', phrase], ['key', 'Tab'], ['type', phrase], ['key', 'Return']]);
    }
    check(await waitFor(value, 15000) === password, `${shape.what}: filled`);
    check(!!await waitFor(async () => (await veltrinWindows()).length === 0, 15000), `${shape.what}: the window closed`);
    await page.close();
    return;
  }
  if (!shape.access)
    await pressShortcut(pid, page);
  check(await noticeShows(page, refused), `${shape.what}: the notice says "${refused}"`);
  // No question about access stays up; where none was to be asked, none
  // comes, about any frame.
  const asking = async () => (await windowsNamed('Veltrin: a frame of ')).length > 0;
  check(shape.access ? !!await waitFor(async () => !await asking(), 15000) : !await waitFor(asking, 3000),
        `${shape.what}: ${shape.access ? 'the question closed' : 'nothing asked'}`);
  check((await veltrinWindows()).length === 0, `${shape.what}: no window opens`);
  check(await value() === '', `${shape.what}: nothing filled`);
  if (shape.access) {
    check(!!await waitFor(() => field.evaluate(() => document.hasFocus() && document.activeElement.id === 'pw'), 15000),
          `${shape.what}: the field has the focus back`);
  }
  await page.close();
}

const { browser } = await launchBrowser(browserName, {
  extensions: [extensionDir],
  names: ['login.example.co.uk', 'auth.example.co.uk', 'login.other.example', 'other.example.net'],
  windowArgs: ['--window-position=0,0'],
});
const only = process.env.VELTRIN_SHAPES;  // a developer's run of some rows
await runChecks({ browser, server, check, failures }, async () => {
  for (const shape of shapes.filter(s => !only || only.split(',').includes(s.path)))
    await tryShape(browser, browser.process().pid, shape);
  for (const shape of frames.filter(s => !only || only.split(',').includes(s.path)))
    await tryFrame(browser.process().pid, shape);
});

// What the X11 browser tests share: the browser's window and Veltrin's
// through xdotool, the shortcut as a person's keys, typing into Veltrin.
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { waitFor } from './harness.mjs';

const execFileP = promisify(execFile);
const veltrinTitle = '^Veltrin: fill ';

export async function xdotool(...args) {
  const { stdout } = await execFileP('xdotool', args, { timeout: 30000 });
  return stdout.trim();
}

// The visible windows xdotool finds with these search options, or none.
// It fails when it finds none, and with an X error (BadWindow) when a window
// goes while it walks the window tree, as a browser's short-lived ones do:
// callers search again until what they wait for shows.
export async function searchWindows(...options) {
  try {
    return (await xdotool('search', '--onlyvisible', ...options)).split('\n').filter(Boolean);
  } catch (e) {
    return [];
  }
}

// Veltrin's fill windows now open, by their title.
export function veltrinWindows() {
  return searchWindows('--name', veltrinTitle);
}

// The browser's last visible window, once it has one.
export async function browserWindow(pid) {
  const window = await waitFor(async () => (await searchWindows('--pid', String(pid))).pop(), 30000);
  if (!window)
    throw new Error(`the browser (process ${pid}) shows no window`);
  return window;
}

// The browser's last visible window, focused as a person's click would.
export async function focusBrowser(pid) {
  await xdotool('windowfocus', '--sync', await browserWindow(pid));
}

// The shortcut as the X server delivers a person's keys, to the browser's
// focused window, once the browser has taken that focus in, as the page's
// document having it shows.
export async function pressShortcut(pid, page) {
  await focusBrowser(pid);
  if (!await waitFor(() => page.evaluate(() => document.hasFocus()), 10000))
    console.log('the page never had the focus; pressing the shortcut all the same');
  await xdotool('key', '--clearmodifiers', 'alt+shift+k');
}

// Presses the shortcut until Veltrin's window opens, twice at most: Chromium
// can drop a command that has to start the extension's service worker
// first (right after launch, or once the idle worker was stopped).
export async function shortcutOpensVeltrin(pid, label, page) {
  await pressShortcut(pid, page);
  let window = await waitFor(async () => (await veltrinWindows())[0], 10000);
  if (!window) {
    console.log(`${label}: no window after the shortcut; pressing it again`);
    await pressShortcut(pid, page);
    window = await waitFor(async () => (await veltrinWindows())[0], 30000);
  }
  return window;
}

export async function typeIntoVeltrin(keys) {
  for (const [command, text] of keys)
    await xdotool(command, '--delay', '30', text);
}

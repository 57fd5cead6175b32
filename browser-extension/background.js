// Veltrin's extension: on a gesture of the user's (the shortcut, the toolbar
// button, the context menu of a password field) it asks the Veltrin program,
// started by the browser as its native-messaging host, for the password of
// the tab's site, and writes it into the password field that had the focus
// at the gesture. The master phrase is typed into Veltrin's own window only;
// the extension never sees it. Nothing is ever submitted.
//
// One code base: Chromium runs this file as the service worker, Firefox as
// a background script.
'use strict';

const api = globalThis.browser ?? globalThis.chrome;
const hostName = 'org.veltrin.fill';
const isFirefox = api.runtime.getURL('').startsWith('moz-extension:');

// Functions below run inside the page's frame, in the extension's isolated
// world: the page cannot see their variables nor call them.

// Finds the element with the keyboard focus, through same-origin frames and
// open shadow roots, and keeps it for the fill. A cross-origin or sandboxed
// frame hides its document, and so is refused.
function findFocusedField() {
  let element = document.activeElement;
  let doc = document;
  for (;;) {
    if (element && (element.tagName === 'IFRAME' || element.tagName === 'FRAME')) {
      let inner = null;
      try {
        inner = element.contentDocument;
      } catch (e) {
        inner = null;
      }
      if (!inner || inner.location.origin !== location.origin || inner.location.origin === 'null')
        return { ok: false, reason: 'The focused field is in a frame of another site: Veltrin fills only the page\'s own fields.' };
      doc = inner;
      element = inner.activeElement;
    } else if (element && element.shadowRoot && element.shadowRoot.activeElement) {
      element = element.shadowRoot.activeElement;
    } else {
      break;
    }
  }
  const isPassword = element && element.tagName === 'INPUT' && element.type === 'password';
  if (!isPassword || element.disabled || element.readOnly)
    return { ok: false, reason: 'Put the cursor in a password field first.' };
  globalThis.veltrinTarget = { element, doc, origin: location.origin, blurred: false };
  return { ok: true, origin: location.origin };
}

// Until Veltrin's window has the focus (it takes a moment to start, and
// where the desktop refuses it, as on Wayland, never), keys typed would still
// reach the page: the field lets go of the focus at the gesture.
function blurFocusedField() {
  const target = globalThis.veltrinTarget;
  if (!target)
    return;
  target.blurred = true;
  target.element.blur();
}

// The fill: only if the page still has the origin of the request and the
// same field still has the focus (or, if it was let go, nothing else took
// it); then the value is set as typing would, and nothing is submitted.
function fillField(origin, password) {
  const target = globalThis.veltrinTarget;
  globalThis.veltrinTarget = undefined;
  if (!target || location.origin !== origin || target.origin !== origin)
    return 'The page changed: nothing was filled.';
  const { element, doc } = target;
  if (!element.isConnected || element.ownerDocument !== doc || element.type !== 'password')
    return 'The field is gone: nothing was filled.';
  let focused = document.activeElement;
  while (focused && (focused.tagName === 'IFRAME' || focused.tagName === 'FRAME') && focused.contentDocument)
    focused = focused.contentDocument.activeElement;
  while (focused && focused.shadowRoot && focused.shadowRoot.activeElement)
    focused = focused.shadowRoot.activeElement;
  const stillFocused = focused === element
    || (target.blurred && (!focused || focused === doc.body || focused === document.body));
  if (!stillFocused)
    return 'The focus moved to another field: nothing was filled.';
  element.focus();
  // The input's own setter, so that pages that watch the value see it.
  const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
  setter.call(element, password);
  element.dispatchEvent(new Event('input', { bubbles: true }));
  element.dispatchEvent(new Event('change', { bubbles: true }));
  return '';
}

// A short notice at the top of the page, in a closed shadow root.
function showNotice(text) {
  const old = globalThis.veltrinNotice;
  if (old)
    old.remove();
  const host = document.createElement('div');
  const root = host.attachShadow({ mode: 'closed' });
  const box = document.createElement('div');
  box.textContent = text;
  box.setAttribute('role', 'status');
  box.style.cssText = 'position:fixed;top:8px;left:50%;transform:translateX(-50%);z-index:2147483647;'
    + 'background:#222;color:#fff;font:14px sans-serif;padding:8px 14px;border-radius:6px;';
  root.appendChild(box);
  document.documentElement.appendChild(host);
  globalThis.veltrinNotice = host;
  setTimeout(() => host.remove(), 6000);
}

async function inTopFrame(tabId, func, args = []) {
  const results = await api.scripting.executeScript({ target: { tabId, frameIds: [0] }, func, args });
  return results && results[0] ? results[0].result : undefined;
}

async function notify(tabId, text) {
  try {
    await inTopFrame(tabId, showNotice, [text]);
  } catch (e) {
    // A page the extension may not touch: the toolbar button's title says it.
  }
  await api.action.setTitle({ tabId, title: text });
}

const running = new Set();  // tabs with a request under way

async function fill(tab) {
  if (!tab || tab.id === undefined || running.has(tab.id))
    return;
  let url;
  try {
    url = new URL(tab.url);
  } catch (e) {
    return;
  }
  if (url.protocol !== 'https:' && url.protocol !== 'http:') {
    await api.action.setTitle({ tabId: tab.id, title: 'Veltrin fills web pages only (http and https)' });
    return;
  }
  const tabId = tab.id;
  // The site is the tab's own address, never anything the page says.
  const origin = url.origin;
  running.add(tabId);
  try {
    let found;
    try {
      found = await inTopFrame(tabId, findFocusedField);
    } catch (e) {
      found = { ok: false, reason: 'Veltrin cannot reach this page.' };
    }
    if (!found || !found.ok || found.origin !== origin) {
      await notify(tabId, (found && found.reason) || 'The page changed: nothing was filled.');
      return;
    }
    await inTopFrame(tabId, blurFocusedField);
    const answer = await askVeltrin(origin, async focusTaken => {
      if (!focusTaken)
        await notify(tabId, 'Type your phrase in the Veltrin window');
    });
    if (answer.result === 'filled') {
      const problem = await inTopFrame(tabId, fillField, [origin, answer.password]);
      answer.password = '';
      await notify(tabId, problem || 'Filled by Veltrin');
    } else if (answer.result === 'cancelled') {
      await notify(tabId, 'Cancelled: nothing was filled');
    } else {
      await notify(tabId, 'Veltrin: ' + (answer.message || 'no answer'));
    }
  } finally {
    running.delete(tabId);
  }
}

// One request per start of the host; the host answers "waiting" first, then
// with the password, or that the user cancelled.
function askVeltrin(origin, onWaiting) {
  return new Promise(resolve => {
    let port;
    try {
      port = api.runtime.connectNative(hostName);
    } catch (e) {
      resolve({ result: 'error', message: String(e && e.message) });
      return;
    }
    let done = false;
    const finish = answer => {
      if (done)
        return;
      done = true;
      resolve(answer);
      port.disconnect();
    };
    port.onMessage.addListener(message => {
      if (message && message.result === 'waiting')
        onWaiting(message.focusTaken === true);
      else
        finish(message || { result: 'error', message: 'an empty answer' });
    });
    port.onDisconnect.addListener(p => {
      const error = (p && p.error) || api.runtime.lastError;
      finish({ result: 'error', message: error ? error.message : 'the program ended without an answer' });
    });
    port.postMessage({ request: 'fill', origin });
  });
}

api.commands.onCommand.addListener((command, tab) => {
  if (command !== 'fill')
    return;
  if (tab) {
    fill(tab);
  } else {
    api.tabs.query({ active: true, currentWindow: true }).then(tabs => fill(tabs[0]));
  }
});

api.action.onClicked.addListener(tab => fill(tab));

api.contextMenus.onClicked.addListener((info, tab) => {
  if (info.menuItemId === 'veltrin-fill')
    fill(tab);
});

// Firefox offers a menu for password fields alone; Chromium for every
// editable field, and the fill then refuses any but a password input.
api.runtime.onInstalled.addListener(async () => {
  api.contextMenus.create({
    id: 'veltrin-fill',
    title: 'Fill with Veltrin',
    contexts: isFirefox ? ['password'] : ['editable'],
  });
  // A browser may leave the shortcut unassigned when another extension or
  // the browser itself has it.
  const commands = await api.commands.getAll();
  const ours = commands.find(c => c.name === 'fill');
  if (ours && !ours.shortcut) {
    await api.action.setTitle({ title: 'Fill with Veltrin (no shortcut: see the extension\'s page)' });
    await api.tabs.create({ url: api.runtime.getURL('shortcut.html') });
  }
});

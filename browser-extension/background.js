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
// world: the page cannot see their variables nor call them. A function sent
// to a frame carries no closure, so what the fill needs again (the walk
// through frames and shadow roots, finding a replaced field) is made here,
// at the gesture, and kept with the picked field.

// Finds the element with the keyboard focus, through same-origin frames and
// shadow roots (closed ones too, as the browser opens them to extensions),
// and keeps it for the fill, with a watch for the user's own clicks and keys
// in the page from now on. A cross-origin or sandboxed frame hides its
// document, and so is refused, naming the frame's host.
function findFocusedField() {
  // The root inside an element: a frame's document (same origin only) or
  // its shadow root, open or closed. { hidden } names a frame we may not see.
  const inside = element => {
    if (element.tagName === 'IFRAME' || element.tagName === 'FRAME') {
      let doc = null;
      try {
        doc = element.contentDocument;
      } catch (e) {
        doc = null;
      }
      if (!doc || doc.location.origin !== location.origin || doc.location.origin === 'null') {
        let host = '';
        try {
          host = new URL(element.src, element.ownerDocument.baseURI).host;
        } catch (e) {
          host = '';
        }
        const sandboxed = element.hasAttribute('sandbox') || element.hasAttribute('srcdoc') || !host;
        return { hidden: sandboxed ? 'a sandboxed frame' : `a frame of ${host}` };
      }
      return { root: doc };
    }
    // Firefox gives extensions a property, Chromium a function.
    const shadow = 'openOrClosedShadowRoot' in element ? element.openOrClosedShadowRoot
      : globalThis.chrome && chrome.dom && chrome.dom.openOrClosedShadowRoot
        ? chrome.dom.openOrClosedShadowRoot(element) : element.shadowRoot;
    return { root: shadow || null };
  };
  // The one walk: from a document down the focus, or (visitAll) through
  // every root it contains, calling visit(root) on each.
  const walk = (doc, visit, visitAll) => {
    const roots = [doc];
    while (roots.length) {
      const root = roots.shift();
      const stop = visit(root);
      if (stop)
        return stop;
      const next = visitAll ? [...root.querySelectorAll('*')] : [root.activeElement].filter(Boolean);
      for (const element of next) {
        const { root: inner, hidden } = inside(element);
        if (hidden && !visitAll)
          return { hidden };
        if (inner && (visitAll || inner.activeElement))
          roots.push(inner);
      }
    }
    return null;
  };
  let focused = null;
  const stop = walk(document, root => {
    focused = root.activeElement;
    return null;
  }, false);
  if (stop && stop.hidden)
    return { ok: false, reason: `The focused field is in ${stop.hidden}: Veltrin fills only the page's own fields.` };
  const element = focused;
  const isPassword = element && element.tagName === 'INPUT' && element.type === 'password';
  if (!isPassword || element.disabled || element.readOnly)
    return { ok: false, reason: 'Put the cursor in a password field first.' };

  const doc = element.ownerDocument;
  const kind = field => (field.autocomplete || '').split(/\s+/).includes('new-password') ? 'new' : 'other';
  const passwordsOf = form => [...form.elements].filter(field => field.tagName === 'INPUT' && field.type === 'password');
  const target = { element, doc, origin: location.origin, blurred: false, userActed: false,
                   form: element.form, name: element.name, id: element.id, kind: kind(element) };
  // A new password: its confirmation is the form's next password input,
  // never a current password's.
  if (element.form) {
    const passwords = passwordsOf(element.form);
    const next = passwords[passwords.indexOf(element) + 1];
    const emptyPair = passwords.length === 2 && next && !element.value && !next.value;
    if (next && (target.kind === 'new' || emptyPair) && !next.autocomplete.split(/\s+/).includes('current-password'))
      target.confirmation = next;
  }
  // The page may replace the field (a floating label re-made on blur): the
  // one in the same form with its name or id, else the form's only password
  // input of its kind.
  target.refind = () => {
    const alike = field => field.tagName === 'INPUT' && field.type === 'password'
      && field.form === target.form && ((target.name && field.name === target.name) || (target.id && field.id === target.id));
    let found = null;
    walk(doc, root => {
      found = [...root.querySelectorAll('input')].find(alike) || null;
      return found;
    }, true);
    if (!found && target.form && target.form.isConnected) {
      const same = passwordsOf(target.form).filter(field => kind(field) === target.kind);
      found = same.length === 1 ? same[0] : null;
    }
    return found;
  };
  // The user's own clicks and keys in the page (not the page's made-up ones)
  // mean the fill is no longer what they asked for.
  const acted = event => {
    if (event.isTrusted && !['Alt', 'Shift', 'Control', 'Meta'].includes(event.key))
      target.userActed = true;
  };
  const watch = method => {
    for (const view of new Set([window, doc.defaultView].filter(Boolean))) {
      for (const type of ['pointerdown', 'keydown'])
        view[method](type, acted, true);
    }
  };
  watch('addEventListener');
  target.stopWatching = () => watch('removeEventListener');
  globalThis.veltrinTarget = target;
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

// The fill goes into the field the user picked at the gesture, wherever the
// page's scripts have moved the focus since, if the page still has the
// request's origin, the field (or the one the page put in its place) is
// still there, and the user has not clicked or typed in the page meanwhile.
// The value is set as typing would, with a typist's key events around it;
// a new password's confirmation gets it too. Nothing is submitted.
function fillField(origin, password) {
  const target = globalThis.veltrinTarget;
  globalThis.veltrinTarget = undefined;
  if (target)
    target.stopWatching();
  if (!target || location.origin !== origin || target.origin !== origin || !target.doc.defaultView)
    return 'The page changed: nothing was filled.';
  if (target.userActed)
    return 'You clicked or typed in the page after asking: nothing was filled.';
  let { element } = target;
  if (!element.isConnected || element.type !== 'password')
    element = target.refind();
  if (!element || element.ownerDocument !== target.doc || element.disabled || element.readOnly)
    return 'The field is gone: nothing was filled.';
  const confirmation = target.confirmation && target.confirmation.isConnected
    && target.confirmation.type === 'password' ? target.confirmation : null;
  // The input's own setter, so that pages that watch the value see it.
  const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
  const key = (field, type) => field.dispatchEvent(new KeyboardEvent(type,
    { key: 'Unidentified', bubbles: true, cancelable: true, composed: true }));
  const set = (field, typed) => {
    if (typed) {
      key(field, 'keydown');
      key(field, 'keypress');
    }
    setter.call(field, password);
    field.dispatchEvent(new InputEvent('input', { bubbles: true, composed: true, inputType: 'insertReplacementText' }));
    if (typed)
      key(field, 'keyup');
    field.dispatchEvent(new Event('change', { bubbles: true }));
  };
  if (confirmation)
    set(confirmation, false);
  element.focus();
  set(element, true);
  // A set value ignores maxlength; the site may still cut it.
  if (element.maxLength >= 0 && password.length > element.maxLength)
    return `Filled by Veltrin, but the field takes only ${element.maxLength} characters and the password is longer: the site may cut it.`;
  return confirmation ? 'Filled by Veltrin, and the password\'s confirmation too' : '';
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

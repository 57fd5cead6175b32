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
// document, and so is refused, naming the frame's host; a frame of another
// http or https origin is named by the origin its address claims too, for
// the extension to ask for access to it (its own script, once there, says
// where it really is).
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
        let claimed = null;
        try {
          claimed = new URL(element.src, element.ownerDocument.baseURI);
        } catch (e) {
          claimed = null;
        }
        if (!claimed || !claimed.host || element.hasAttribute('sandbox') || element.hasAttribute('srcdoc'))
          return { hidden: 'a sandboxed frame' };
        const web = ['http:', 'https:'].includes(claimed.protocol) && claimed.origin !== location.origin;
        return { hidden: `a frame of ${claimed.host}`, frame: web ? claimed.origin : undefined };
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
        const { root: inner, hidden, frame } = inside(element);
        if (hidden && !visitAll)
          return { hidden, frame };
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
  if (stop && stop.hidden) {
    return { ok: false, reason: `The focused field is in ${stop.hidden}: Veltrin fills only the page's own fields.`,
             frame: stop.frame };
  }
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
  // mean the fill is no longer what they asked for. A key with Alt, Ctrl or
  // Meta held is a shortcut, such as the gesture's own pressed again, which
  // Firefox shows the page too.
  const acted = event => {
    if (!event.isTrusted || ['Alt', 'Shift', 'Control', 'Meta'].includes(event.key))
      return;
    if (event.type === 'keydown' && (event.altKey || event.ctrlKey || event.metaKey))
      return;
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

// Keys typed after the gesture must not reach the page. This watch, set up
// at the gesture in every frame the extension may enter (and, from each, in
// its same-origin frames), tells the extension of every key or input the
// page could have seen, until Veltrin's window has the keyboard; the
// extension then fills nothing. Modifier keys alone carry no text and are
// not counted. Set up again for the same gesture, the watch goes on
// counting.
function watchKeys(gesture) {
  const old = globalThis.veltrinKeyWatch;
  if (old && old.gesture === gesture)
    return;
  if (old)
    old.stop();
  const runtime = (globalThis.browser ?? globalThis.chrome).runtime;
  const modifiers = ['Shift', 'Control', 'Alt', 'AltGraph', 'Meta', 'CapsLock', 'OS', 'Super', 'Hyper', 'Fn'];
  const watch = { gesture, reached: 0, windows: [] };
  const seen = event => {
    if (!event.isTrusted || (event.type === 'keydown' && modifiers.includes(event.key)))
      return;
    // The browser's own shortcut held down repeats as keys with modifiers.
    if (event.repeat && (event.altKey || event.ctrlKey || event.metaKey))
      return;
    if (watch.reached++ === 0)
      runtime.sendMessage({ veltrinKeysReachedPage: gesture }).catch(() => {});
  };
  const types = ['keydown', 'keypress', 'beforeinput', 'input', 'compositionstart'];
  const walk = win => {
    watch.windows.push(win);
    for (const type of types)
      win.addEventListener(type, seen, true);
    for (let i = 0; i < win.frames.length; i++) {
      try {
        if (win.frames[i].location.origin === location.origin)
          walk(win.frames[i]);
      } catch (e) {
        // Another origin's frame: its keys are not this page's to read.
      }
    }
  };
  walk(window);
  watch.stop = () => {
    for (const win of watch.windows)
      for (const type of types)
        win.removeEventListener(type, seen, true);
    watch.windows = [];
  };
  globalThis.veltrinKeyWatch = watch;
}

// Ends the watch: how many keys or inputs the page saw since the gesture
// (-1 when the page holds no watch of that gesture: it was replaced).
function stopKeyWatch(gesture) {
  const watch = globalThis.veltrinKeyWatch;
  if (!watch || watch.gesture !== gesture)
    return -1;
  watch.stop();
  globalThis.veltrinKeyWatch = undefined;
  return watch.reached;
}

// After a cancel or a refusal, the field the user picked gets back the focus
// the gesture took from it, unless the user has put it elsewhere since.
function giveFocusBack() {
  const target = globalThis.veltrinTarget;
  globalThis.veltrinTarget = undefined;
  if (!target || !target.element.isConnected)
    return;
  const focused = target.doc.activeElement;
  if (!focused || focused === target.element || focused === target.doc.body)
    target.element.focus();
}

// A short notice in a top corner of the page, on the side away from the
// focused field, in a closed shadow root; clicks go through it.
function showNotice(text) {
  const old = globalThis.veltrinNotice;
  if (old)
    old.remove();
  let focused = document.activeElement;
  try {
    while (focused && focused.contentDocument && focused.contentDocument.activeElement)
      focused = focused.contentDocument.activeElement;
  } catch (e) {
    // A frame of another origin: its place in the page is enough.
  }
  const target = globalThis.veltrinTarget;
  const field = target && target.element.isConnected ? target.element : focused;
  let side = 'right';
  if (field && field !== document.body && field.getClientRects().length) {
    let { left, right } = field.getBoundingClientRect();
    for (let win = field.ownerDocument.defaultView; win && win !== window && win.frameElement; win = win.parent) {
      const frame = win.frameElement.getBoundingClientRect();
      left += frame.left;
      right += frame.left;
    }
    if ((left + right) / 2 > window.innerWidth / 2)
      side = 'left';
  }
  const host = document.createElement('div');
  host.setAttribute('data-veltrin-notice', '');
  const root = host.attachShadow({ mode: 'closed' });
  const box = document.createElement('div');
  box.textContent = text;
  box.setAttribute('role', 'status');
  box.style.cssText = `position:fixed;top:8px;${side}:8px;max-width:40vw;z-index:2147483647;pointer-events:none;`
    + 'background:#222;color:#fff;font:14px sans-serif;padding:8px 14px;border-radius:6px;opacity:0.92;';
  root.appendChild(box);
  document.documentElement.appendChild(host);
  globalThis.veltrinNotice = host;
  setTimeout(() => host.remove(), 6000);
}

async function inFrame(tabId, frameId, func, args = []) {
  const results = await api.scripting.executeScript({ target: { tabId, frameIds: [frameId] }, func, args });
  return results && results[0] ? results[0].result : undefined;
}

function inTopFrame(tabId, func, args = []) {
  return inFrame(tabId, 0, func, args);
}

// The same, where the page may not be reachable yet: Chromium sometimes
// grants the gesture's access to the tab a moment after the command.
async function reachTopFrame(tabId, func, args = []) {
  try {
    return await inTopFrame(tabId, func, args);
  } catch (e) {
    await new Promise(resolve => setTimeout(resolve, 250));
    return inTopFrame(tabId, func, args);
  }
}

// The key watch in every frame the extension may enter: the page's, and
// those of the origins the user let Veltrin into, so that a sign-in frame's
// keys are watched from the gesture on once the user has let Veltrin in.
async function watchFrames(tabId, gesture) {
  try {
    await api.scripting.executeScript({ target: { tabId, allFrames: true }, func: watchKeys, args: [gesture] });
  } catch (e) {
    await reachTopFrame(tabId, watchKeys, [gesture]);
  }
}

async function notify(tabId, text) {
  try {
    await inTopFrame(tabId, showNotice, [text]);
  } catch (e) {
    // A page the extension may not touch: the toolbar button's title says it.
  }
  await api.action.setTitle({ tabId, title: text });
}

// Where the keys go from the gesture until Veltrin's window has them: a
// small window of the extension's own (Chromium), or the toolbar button's
// popup (Firefox, where a new window comes too late), with the same page.
// The page cannot read what is typed there. It is made before anything
// else happens in the gesture's handler: every moment counts.
const holds = new Map();  // hold id → { port, windowId, closed, message, awaitingPopup, onAnswer }
let lastHold = 0;

// Firefox opens the popup sooner when it is declared beforehand: it is so at
// all times. A click on the toolbar button then opens it by itself
// (action.onClicked does not fire), and the popup starts the request.
if (isFirefox)
  api.action.setPopup({ popup: 'hold.html' });

// A new entry in holds: { id, hold }.
function newHold({ text = '', awaitingPopup = false } = {}) {
  const id = ++lastHold;
  const hold = { port: null, windowId: undefined, closed: false, message: text ? { text } : null,
                 awaitingPopup, onAnswer: null };
  holds.set(id, hold);
  return { id, hold };
}

// A window takes the keys once `ready` has settled: made at once, but
// focused only then (the page's field is found first, see gesture()).
function holdKeys(tabId, { inWindow = !isFirefox, text = '', ready = Promise.resolve() } = {}) {
  const { id, hold } = newHold({ text, awaitingPopup: !inWindow });
  if (!inWindow) {
    api.action.openPopup().catch(e => console.log(`the popup did not open: ${e.message}`));
  } else {
    const url = api.runtime.getURL(`hold.html?hold=${id}`);
    api.windows.create({ url, type: 'popup', focused: false, width: 420, height: 160 }).then(async win => {
      hold.windowId = win.id;
      await ready.catch(() => {});
      if (hold.closed)
        await api.windows.remove(win.id).catch(() => {});
      else
        await api.windows.update(win.id, { focused: true });
    }).catch(e => console.log(`the window that holds the keys did not open: ${e.message}`));
  }
  return id;
}

// The popup or window's page has connected: it is told what to say, and
// closes when let go.
function attachHold(id, port) {
  const hold = holds.get(id);
  hold.port = port;
  hold.awaitingPopup = false;
  if (hold.message)
    port.postMessage(hold.message);
  port.onMessage.addListener(answer => {
    if (hold.onAnswer)
      hold.onAnswer(answer);
  });
  port.onDisconnect.addListener(() => {
    hold.port = null;
    holds.delete(id);
    if (hold.onAnswer)
      hold.onAnswer({ closed: true });
  });
}

function sayInHold(id, text, access = undefined) {
  const hold = holds.get(id);
  if (!hold)
    return;
  hold.message = { text, access };
  if (hold.port)
    hold.port.postMessage(hold.message);
}

function releaseHold(id) {
  const hold = holds.get(id);
  if (!hold)
    return;
  holds.delete(id);
  hold.closed = true;
  if (hold.port)
    hold.port.disconnect();
  if (hold.windowId !== undefined)
    api.windows.remove(hold.windowId).catch(() => {});
}

api.runtime.onConnect.addListener(port => {
  if (!port.name.startsWith('hold:') || port.sender.id !== api.runtime.id)
    return;
  if (port.name === 'hold:') {
    // The popup: opened for a gesture's hold, or by a click on the button.
    const id = [...holds.keys()].reverse().find(key => holds.get(key).awaitingPopup);
    if (id !== undefined) {
      attachHold(id, port);
    } else {
      api.tabs.query({ active: true, currentWindow: true }).then(tabs => gesture(tabs[0], port),
                                                                 () => port.disconnect());
    }
    return;
  }
  const id = Number(port.name.slice(5));
  if (holds.has(id))
    attachHold(id, port);
  else
    port.disconnect();  // its request has ended already
});

const requests = new Map();  // tab id → the request under way for it
let lastGesture = 0;

// What the gesture started, until Veltrin answers or the tab goes away.
class Request {
  constructor(tabId) {
    this.tabId = tabId;
    this.gesture = ++lastGesture;
    this.holds = [];
    this.port = null;
    this.ended = null;          // why the extension ended it, once it has
    this.keysReachedPage = false;
    this.watchEnded = false;
    this.focusTaken = false;
    this.heldInWindow = false;  // a window of the extension's made after the gesture
    this.frameId = 0;           // the frame whose document holds the field
    this.frame = undefined;     // its origin, when not the page's
    this.endNow = () => {};
  }

  hold(options) {
    this.holds.push(holdKeys(this.tabId, options));
  }

  // True while a window or popup of the extension's is open for it.
  holding() {
    return this.holds.some(id => holds.has(id) && holds.get(id).port);
  }

  releaseHolds() {
    for (const id of this.holds.splice(0))
      releaseHold(id);
  }

  // Ends the request on the extension's side: Veltrin's window closes as
  // when cancelled (the host takes its input's end for that).
  end(reason) {
    if (this.ended)
      return;
    this.ended = reason;
    this.endNow({ result: 'ended' });
  }
}

const keysReachedPageText = 'Keys you typed reached the page before Veltrin\'s window had them, so the page may have '
  + 'seen part of your phrase: nothing was filled.';

async function fill(request, tab) {
  const tabId = request.tabId;
  let url;
  try {
    url = new URL(tab.url);
  } catch (e) {
    return;
  }
  if (url.protocol !== 'https:' && url.protocol !== 'http:') {
    await api.action.setTitle({ tabId, title: 'Veltrin fills web pages only (http and https)' });
    return;
  }
  // The site is the tab's own address, never anything the page says.
  const origin = url.origin;
  request.origin = origin;
  let found;
  try {
    found = await request.found;
    await request.watching;
  } catch (e) {
    found = { ok: false, reason: 'Veltrin cannot reach this page.' };
  }
  if (found && !found.ok && found.frame)
    found = await reachFrame(request, found.frame);
  // The origin of the document that holds the field.
  const fieldOrigin = request.frame || origin;
  if (!found || !found.ok || found.origin !== fieldOrigin) {
    await endKeyWatch(request);
    // Keys typed while the user was asked about a frame end the request too.
    await notify(tabId, request.keysReachedPage ? keysReachedPageText
      : (found && found.reason) || 'The page changed: nothing was filled.');
    await focusBrowserWindow(tab);
    return;
  }
  await inFrame(tabId, request.frameId, blurFocusedField);
  const answer = await askVeltrin(request, async focusTaken => {
    if (focusTaken) {
      request.focusTaken = true;
      request.releaseHolds();
      await endKeyWatch(request);
    } else {
      // The keys stay with the extension's window. Firefox's popup does not
      // keep them under a Wayland compositor: a window of the extension's
      // takes its place.
      for (const id of request.holds)
        sayInHold(id, 'Type your phrase in the Veltrin window');
      if (!request.heldInWindow && (isFirefox || !request.holding())) {
        request.heldInWindow = true;
        request.hold({ inWindow: true, text: 'Type your phrase in the Veltrin window' });
      }
      await notify(tabId, 'Type your phrase in the Veltrin window');
    }
  });
  request.releaseHolds();
  if (request.ended === 'closed')
    return;
  if (request.ended === 'navigated') {
    answer.password = '';
    await notify(tabId, 'The page changed while Veltrin\'s window was open: nothing was filled.');
    await focusBrowserWindow(tab);
    return;
  }
  await endKeyWatch(request);
  if (request.keysReachedPage) {
    answer.password = '';
    await inFrame(tabId, request.frameId, giveFocusBack).catch(() => {});
    await notify(tabId, keysReachedPageText);
  } else if (answer.result === 'filled') {
    const problem = await inFrame(tabId, request.frameId, fillField, [fieldOrigin, answer.password]);
    answer.password = '';
    if (problem)
      await inFrame(tabId, request.frameId, giveFocusBack).catch(() => {});
    await notify(tabId, problem || 'Filled by Veltrin');
  } else {
    await inFrame(tabId, request.frameId, giveFocusBack).catch(() => {});
    await notify(tabId, answer.result === 'cancelled' ? 'Cancelled: nothing was filled'
      : 'Veltrin: ' + (answer.message || 'no answer'));
  }
  await focusBrowserWindow(tab);
}

// The browser's window gets the keyboard back from Veltrin's window or the
// extension's, with the field's focus.
async function focusBrowserWindow(tab) {
  if (tab.windowId !== undefined)
    await api.windows.update(tab.windowId, { focused: true }).catch(() => {});
}

// Stops the page's key watch; any key it saw refuses the fill.
async function endKeyWatch(request) {
  if (request.watchEnded)
    return;
  request.watchEnded = true;
  let results = [];
  try {
    results = await api.scripting.executeScript({ target: { tabId: request.tabId, allFrames: true },
                                                  func: stopKeyWatch, args: [request.gesture] });
  } catch (e) {
    results = [];  // the page is gone, and the request with it
  }
  // The field's frame and the page's must still hold the gesture's watch
  // (-1: the document was replaced); any other frame counts where it saw a key.
  for (const { frameId, result } of results || []) {
    const holdsField = frameId === 0 || frameId === request.frameId;
    if (holdsField ? result !== 0 : result > 0)
      request.keysReachedPage = true;
  }
}

// A field in a frame of another origin is filled only when that frame is of
// the page's site (the host judges, before the user is asked anything), the
// user has let Veltrin reach the frame's origin, and the script of the frame
// that has the focused field, once there, says it is of that origin.
async function reachFrame(request, frame) {
  let same;
  try {
    same = await api.runtime.sendNativeMessage(hostName, { request: 'site', origin: request.origin, frame });
  } catch (e) {
    same = { result: 'error', message: e.message };
  }
  if (!same || same.result !== 'same-site')
    return { ok: false, reason: `Veltrin: ${(same && same.message) || 'no answer'}` };
  // Firefox's match patterns take no port: the host's, on any port.
  const url = new URL(frame);
  const origins = [`${url.protocol}//${url.hostname}/*`];
  if (!await api.permissions.contains({ origins }) && !await askAccess(request, frame, same.site, origins))
    return { ok: false, reason: `Veltrin may not fill fields of ${frame}: nothing was filled.` };
  let results = [];
  try {
    results = await api.scripting.executeScript({ target: { tabId: request.tabId, allFrames: true },
                                                  func: findFocusedField });
  } catch (e) {
    results = [];
  }
  const held = results.filter(r => r.frameId !== 0 && r.result && r.result.ok);
  if (held.length !== 1 || held[0].result.origin !== frame)
    return { ok: false, reason: `The focused field is not in a frame of ${frame}: nothing was filled.` };
  request.frame = frame;
  request.frameId = held[0].frameId;
  // Its keys are watched from now on, as the page's are.
  await inFrame(request.tabId, request.frameId, watchKeys, [request.gesture]);
  return held[0].result;
}

// The browser asks the user for access to an origin only on a gesture, and
// the extension's one is long spent: the user is asked in the extension's
// window, whose button is a gesture of its own. True once granted.
function askAccess(request, frame, site, origins) {
  return new Promise(resolve => {
    // In the window of the extension's that holds the keys, or a new one:
    // Firefox's toolbar popup may not have opened at all (in the tests it
    // often did not over a login form's own drop-down), and closes at a
    // click elsewhere.
    let id = isFirefox ? undefined : request.holds.find(key => holds.has(key) && !holds.get(key).awaitingPopup);
    if (id === undefined) {
      request.hold({ inWindow: true });
      id = request.holds[request.holds.length - 1];
    }
    const hold = holds.get(id);
    const finish = granted => {
      hold.onAnswer = null;
      request.endNow = () => {};
      resolve(granted);
    };
    // Closed unanswered, the window refuses.
    hold.onAnswer = answer => finish(answer.granted === true);
    request.endNow = () => finish(false);
    if (hold.windowId !== undefined)
      api.windows.update(hold.windowId, { height: 240 }).catch(() => {});
    sayInHold(id, `The password field is in a frame of ${frame}, part of ${site}. Veltrin fills it once you let `
      + 'it fill fields there; the browser then asks you too.', { frame, origins });
  });
}

// One request per start of the host; the host answers "waiting" first, then
// with the password, or that the user cancelled. The port stays open while
// Veltrin's window is: a second gesture in the tab asks the host to bring
// that window to the front.
function askVeltrin(request, onWaiting) {
  return new Promise(resolve => {
    if (request.ended) {
      resolve({ result: 'ended' });
      return;
    }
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
      request.port = null;
      resolve(answer);
      port.disconnect();
    };
    request.port = port;
    request.endNow = finish;
    port.onMessage.addListener(message => {
      if (message && message.result === 'waiting')
        onWaiting(message.focusTaken === true).catch(e => console.log(`veltrin: ${e.message}`));
      else
        finish(message || { result: 'error', message: 'an empty answer' });
    });
    port.onDisconnect.addListener(p => {
      const error = (p && p.error) || api.runtime.lastError;
      finish({ result: 'error', message: error ? error.message : 'the program ended without an answer' });
    });
    port.postMessage(request.frame ? { request: 'fill', origin: request.origin, frame: request.frame }
      : { request: 'fill', origin: request.origin });
  });
}

// Every gesture comes here first, in its handler, before anything waits.
// popup is the port of the toolbar button's popup when a click opened it.
function gesture(tab, popup = null) {
  if (!tab || tab.id === undefined) {
    if (popup)
      popup.disconnect();
    return;
  }
  const running = requests.get(tab.id);
  if (running) {
    if (popup)
      popup.disconnect();
    // Veltrin's window for this tab is open already: to the front with it,
    // the page watched again until it has the keys. No window of the
    // extension's here: it would take the keys from Veltrin's raised window.
    if (running.port) {
      running.focusTaken = false;
      running.watchEnded = false;
      watchFrames(tab.id, running.gesture).catch(() => {});
      running.port.postMessage({ request: 'raise' });
    }
    return;
  }
  const request = new Request(tab.id);
  // The field is found, and the page watched, before the extension's window
  // takes the keys: a page that keeps the focus in its dialog, or remakes
  // its field, moves the focus when its window loses it. Both are asked for
  // at once, while that window is made; whatever the answer, fill() takes
  // it.
  if (/^https?:/.test(tab.url || '')) {
    request.found = reachTopFrame(tab.id, findFocusedField);
    request.watching = watchFrames(tab.id, request.gesture);
    request.found.catch(() => {});
    request.watching.catch(() => {});
  }
  if (popup) {
    const { id } = newHold();
    attachHold(id, popup);
    request.holds.push(id);
  } else {
    request.hold({ ready: request.found });
  }
  requests.set(tab.id, request);
  fill(request, tab).catch(async e => {
    // A tab closed under the request, or a page that went away mid-way.
    console.log(`veltrin: the fill ended early: ${e.message}`);
    if (request.ended !== 'closed')
      await api.action.setTitle({ tabId: tab.id, title: 'Veltrin: nothing was filled' }).catch(() => {});
  }).finally(() => {
    request.releaseHolds();
    requests.delete(tab.id);
  });
}

api.runtime.onMessage.addListener((message, sender) => {
  // Only the extension's own page watch sends this, from the isolated world.
  if (!message || message.veltrinKeysReachedPage === undefined || sender.id !== api.runtime.id || !sender.tab)
    return;
  const request = requests.get(sender.tab.id);
  if (request && request.gesture === message.veltrinKeysReachedPage && !request.focusTaken) {
    request.keysReachedPage = true;
    // Nothing will be filled: Veltrin's window closes before more is typed.
    request.end('keys');
  }
});

// The asking tab navigates or closes: Veltrin's window closes at once.
api.tabs.onUpdated.addListener((tabId, change) => {
  const request = requests.get(tabId);
  if (!request || !request.origin)
    return;
  let elsewhere = false;
  try {
    elsewhere = change.url !== undefined && new URL(change.url).origin !== request.origin;
  } catch (e) {
    elsewhere = true;
  }
  if (change.status === 'loading' || elsewhere)
    request.end('navigated');
});

api.tabs.onRemoved.addListener(tabId => {
  const request = requests.get(tabId);
  if (request)
    request.end('closed');
});

api.commands.onCommand.addListener((command, tab) => {
  if (command !== 'fill')
    return;
  if (tab) {
    gesture(tab);
  } else {
    api.tabs.query({ active: true, currentWindow: true }).then(tabs => gesture(tabs[0]));
  }
});

api.action.onClicked.addListener(tab => gesture(tab));

api.contextMenus.onClicked.addListener((info, tab) => {
  if (info.menuItemId === 'veltrin-fill')
    gesture(tab);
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

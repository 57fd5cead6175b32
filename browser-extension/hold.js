// The page that holds the keys between the gesture and Veltrin's window:
// what is typed here goes nowhere. It says what the extension tells it and
// closes when the extension lets go of it. For a field in a frame of another
// origin of the page's site, it asks the user whether Veltrin may fill
// fields there: the browser asks for that access only on a click of the
// user's, which this page has and the extension does not.
'use strict';

const api = globalThis.browser ?? globalThis.chrome;
// The toolbar button's popup (Firefox) has no number: the extension knows it.
const id = new URLSearchParams(location.search).get('hold') || '';
const port = api.runtime.connect({ name: `hold:${id}` });
port.onMessage.addListener(message => {
  if (!message || typeof message.text !== 'string')
    return;
  document.getElementById('text').textContent = message.text;
  const access = message.access;
  document.getElementById('access').hidden = !access;
  document.title = access ? `Veltrin: a frame of ${access.frame}` : 'Veltrin';
  if (!access)
    return;
  const allow = document.getElementById('allow');
  const deny = document.getElementById('deny');
  allow.onclick = () => {
    allow.disabled = deny.disabled = true;
    api.permissions.request({ origins: access.origins }).then(granted => port.postMessage({ granted }),
                                                              () => port.postMessage({ granted: false }));
  };
  deny.onclick = () => port.postMessage({ granted: false });
});
port.onDisconnect.addListener(() => window.close());

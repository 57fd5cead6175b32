// The page that holds the keys between the gesture and Veltrin's window:
// what is typed here goes nowhere. It says what the extension tells it and
// closes when the extension lets go of it.
'use strict';

const api = globalThis.browser ?? globalThis.chrome;
// The toolbar button's popup (Firefox) has no number: the extension knows it.
const id = new URLSearchParams(location.search).get('hold') || '';
const port = api.runtime.connect({ name: `hold:${id}` });
port.onMessage.addListener(message => {
  if (message && typeof message.text === 'string')
    document.getElementById('text').textContent = message.text;
});
port.onDisconnect.addListener(() => window.close());

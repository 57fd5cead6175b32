// Asks for Veltrin's host at once, and shows how that ended in a tab of its
// own, whose address the test reads.
'use strict';

const api = globalThis.browser ?? globalThis.chrome;

function report(outcome) {
  api.tabs.create({ url: api.runtime.getURL('outcome.html') + '#' + encodeURIComponent(outcome) });
}

let reported = false;
let port;
try {
  port = api.runtime.connectNative('org.veltrin.fill');
} catch (e) {
  reported = true;
  report('refused: ' + e.message);
}
if (port) {
  port.onMessage.addListener(message => {
    if (!reported) {
      reported = true;
      report('answered: ' + JSON.stringify(message));
    }
  });
  port.onDisconnect.addListener(p => {
    const error = (p && p.error) || api.runtime.lastError;
    if (!reported) {
      reported = true;
      report('refused: ' + (error ? error.message : 'disconnected'));
    }
  });
  port.postMessage({ request: 'fill', origin: 'http://login.example.co.uk' });
}

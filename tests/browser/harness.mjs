// What the browser tests share: their PASS/FAIL lines, waiting, and Debian's
// browsers started with Veltrin's extension (never a downloaded browser).
import puppeteer from 'puppeteer-core';

export const sleep = ms => new Promise(resolve => setTimeout(resolve, ms));

// The extension's fixed Chromium ID, from the key in its manifest.
const chromiumExtensionId = 'mbdkgphnlkngcebiceddincbckpbmaco';

// check(ok, what, detail) prints one line per check; failures() counts the
// failed ones for the exit status.
export function checker(label) {
  let failed = 0;
  const check = (ok, what, detail = '') => {
    console.log(`${ok ? 'PASS' : 'FAIL'}: ${label}: ${what}${ok || !detail ? '' : ` (${detail})`}`);
    if (!ok)
      failed++;
    return ok;
  };
  return { check, failures: () => failed };
}

// Runs the checks, then closes the browser and the pages' server however
// they end, and exits with the checks' outcome.
export async function runChecks({ browser, server, check, failures }, checks) {
  try {
    await checks();
  } catch (e) {
    check(false, 'the run ended early', e.stack);
  } finally {
    await browser.close();
    server.close();
  }
  process.exit(failures() === 0 ? 0 : 1);
}

// The condition's first true value within ms, or null.
export async function waitFor(condition, ms) {
  const end = Date.now() + ms;
  while (Date.now() < end) {
    const value = await condition();
    if (value)
      return value;
    await sleep(200);
  }
  return null;
}

// The texts a page shows, as the accessibility tree has them: the automation
// gives it in Chromium only (through its DevTools protocol).
export async function pageTexts(page) {
  const texts = (node, into) => {
    if (node) {
      if (node.name)
        into.push(node.name);
      for (const child of node.children || [])
        texts(child, into);
    }
    return into;
  };
  return texts(await page.accessibility.snapshot(), []);
}

// puppeteer.launch, tried once more when the browser itself died while it
// started: nothing of Veltrin's is loaded by then, and Firefox ESR on a
// loaded machine has crashed there once in many runs. What it printed stays
// in the log.
async function startBrowser(options) {
  try {
    return await puppeteer.launch(options);
  } catch (error) {
    if (!String(error.message).startsWith('Failed to launch the browser process'))
      throw error;
    console.log(`the browser ended while it started; starting it again:\n${error.message}`);
    return puppeteer.launch(options);
  }
}

// Starts chromium or firefox with the extensions (Veltrin's first), names
// resolved to 127.0.0.1 by the browser itself, and on Wayland when asked.
// Returns { browser, worker }: worker is Chromium's extension service worker
// target, waited for because a command can be lost until it has run once.
// With installed (tests/browser/run.sh --installed says so), Veltrin's
// extension is the package's, and the browser finds it as a user's does:
// Debian's chromium through its launcher, which loads what
// /usr/share/chromium/extensions holds; Firefox ESR in
// /usr/share/mozilla/extensions, under its own settings for that folder.
// The other extensions come through the automation then.
export async function launchBrowser(name, { extensions, names, wayland = false, windowArgs = [],
                                            installed = process.env.VELTRIN_EXTENSION_INSTALLED === '1' }) {
  if (name === 'chromium') {
    const browser = await startBrowser({
      executablePath: installed ? '/usr/bin/chromium' : '/usr/lib/chromium/chromium',
      // What the automation loads then needs its pipe.
      pipe: installed,
      headless: false,
      enableExtensions: true,
      // The profile folder a user's Chromium has: a host manifest of the
      // user's (what --register-browsers writes) is read from here, before
      // the machine's in /etc/chromium.
      userDataDir: `${process.env.XDG_CONFIG_HOME}/chromium`,
      args: ['--no-sandbox', '--no-first-run', ...(wayland ? ['--ozone-platform=wayland', '--disable-gpu'] : []),
             ...(installed ? [] : [`--load-extension=${extensions.join(',')}`,
                                   `--disable-extensions-except=${extensions.join(',')}`]),
             `--host-resolver-rules=${names.map(host => `MAP ${host} 127.0.0.1`).join(', ')}`,
             '--window-size=1000,800', ...windowArgs],
    });
    if (installed) {
      for (const extension of extensions.slice(1))
        await browser.installExtension(extension);
    }
    const worker = await browser.waitForTarget(t => t.type() === 'service_worker'
      && t.url().startsWith(`chrome-extension://${chromiumExtensionId}/`), { timeout: 30000 });
    // What the extension says tells why a case failed.
    (await worker.worker()).on('console', message => console.log(`extension: ${message.text()}`));
    return { browser, worker };
  }
  const browser = await startBrowser({
    browser: 'firefox',
    executablePath: '/usr/lib/firefox-esr/firefox-esr',
    headless: false,
    env: wayland ? { ...process.env, MOZ_ENABLE_WAYLAND: '1' } : process.env,
    extraPrefsFirefox: {
      'network.dns.forceResolve': '127.0.0.1',
      'network.proxy.type': 0,
      'browser.shell.checkDefaultBrowser': false,
      // The automation's profile reads extensions from the profile and the
      // program's folder only: the installed one needs Firefox's own
      // setting back (every scope), and Debian's for which scopes start
      // disabled; signatures stay required, as Debian has it.
      ...(installed ? { 'extensions.enabledScopes': 15, 'extensions.autoDisableScopes': 3 }
                    : { 'xpinstall.signatures.required': false }),
    },
    args: ['--width=1000', '--height=800'],
  });
  // Temporary add-ons, one at a time, as the caller needs them.
  if (!installed)
    await browser.installExtension(extensions[0]);
  return { browser, worker: null };
}

// The station's own page in Debian's Chromium the size of a phone, as a listener uses it: a tap
// on play and the audio runs; a new title (one that is markup) shows as text on the page and in
// the Media Session; the source killed and started again, and playback comes back by itself,
// without a reload; hls.js where the browser plays neither the stream nor HLS; the page without
// JavaScript still plays. Along the way: the page's policy,
// axe-core in light and dark, and screenshots at 390x844 and 1280x800.
//
// Run by station_page_browser_test.cpp, which starts the station and passes, in the
// environment:
//   ORV_STATION_URL      http://127.0.0.1:PORT
//   ORV_SCREENSHOT_DIR   where the screenshots go
//   ORV_BROWSER_PROFILE  a scratch Chromium profile
// The script runs ffmpeg as the station's source itself, since it kills it and starts it again.
// Prints one line per check ("ok ..." / "FAILED ..."); the exit code is the number of failures
// (capped at 100), 101 when the run stopped early.
import { spawn } from 'node:child_process';
import http from 'node:http';
import path from 'node:path';
import puppeteer from 'puppeteer-core';

import { axeSource, setting } from './common.mjs';

const base = setting('ORV_STATION_URL');
const screenshots = setting('ORV_SCREENSHOT_DIR');
const profile = setting('ORV_BROWSER_PROFILE');

let browser = null;
let source = null;
async function cleanUp() {
    source?.kill('SIGKILL');
    await browser?.close().catch(() => {});
}
// The whole run is bounded; the browser and the source go with it.
const deadline = setTimeout(async () => {
    console.error('FAILED: the run did not finish within 110 s');
    await cleanUp();
    process.exit(101);
}, 110000);

let failures = 0;
function check(passed, what, detail = '') {
    if (passed) {
        console.log(`ok ${what}`);
    } else {
        failures += 1;
        console.log(`FAILED ${what}${detail ? `\n    ${detail}` : ''}`);
    }
    return passed;
}

function get(target) {
    return new Promise((resolve, reject) => {
        const outgoing = http.get(new URL(target, base), (incoming) => {
            let text = '';
            incoming.setEncoding('utf8');
            incoming.on('data', (piece) => { text += piece; });
            incoming.on('end', () => resolve({ status: incoming.statusCode,
                                               headers: incoming.headers, body: text }));
        });
        outgoing.setTimeout(10000, () => outgoing.destroy(new Error(`GET ${target}: no answer`)));
        outgoing.on('error', reject);
    });
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Until `probe` (async) is true, every 250 ms, at most `ms`.
async function until(probe, ms) {
    const end = Date.now() + ms;
    while (Date.now() < end) {
        if (await probe().catch(() => false)) {
            return true;
        }
        await sleep(250);
    }
    return false;
}

// ffmpeg sending a tone to the station in real time, as a live encoder does.
function startSource() {
    const port = new URL(base).port;
    source = spawn('ffmpeg', ['-nostdin', '-hide_banner', '-loglevel', 'error', '-re',
                              '-f', 'lavfi', '-i', 'sine=frequency=440:duration=100',
                              '-c:a', 'libmp3lame', '-b:a', '128k', '-content_type', 'audio/mpeg',
                              '-ice_name', 'Night Owl Radio', '-ice_genre', 'Jazz',
                              '-ice_description', 'Late jazz for long nights',
                              '-f', 'mp3', `icecast://source:hackme@127.0.0.1:${port}/stream`],
                   { stdio: 'ignore' });
}

async function onAir() {
    return JSON.parse((await get('/nowplaying.json')).body).on_air === true;
}

async function setTitle(title) {
    const answer = await get(`/admin.cgi?pass=hackme&mode=updinfo&song=${encodeURIComponent(title)}`);
    check(answer.status === 200, `the title "${title}" is taken`, `${answer.status}`);
}

// The audio's position moves on by `seconds` within `ms`.
async function advances(page, seconds, ms) {
    const from = await page.evaluate(() => document.getElementById('station-audio').currentTime);
    return until(async () => (await page.evaluate(
        () => document.getElementById('station-audio').currentTime)) > from + seconds, ms);
}

async function accessible(page) {
    for (const scheme of ['light', 'dark']) {
        await page.emulateMediaFeatures([{ name: 'prefers-color-scheme', value: scheme }]);
        if (!(await page.evaluate(() => typeof window.axe === 'object'))) {
            await page.evaluate(axeSource);
        }
        const result = await page.evaluate(() => window.axe.run(document, {
            runOnly: { type: 'tag',
                       values: ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa', 'wcag22aa',
                                'best-practice'] },
        }));
        const found = result.violations.map((v) => `${v.id} (${v.impact}): ${v.help}\n` +
            v.nodes.map((n) => `        ${n.target.join(' ')}: ${n.failureSummary.replace(/\n/g, ' ')}`)
                .join('\n'));
        check(found.length === 0 && result.passes.length > 0,
              `axe finds nothing on the station page (${scheme}, ${result.passes.length} rules pass)`,
              found.join('\n    '));
    }
}

async function screenshots4(page) {
    for (const [width, height, mobile] of [[390, 844, true], [1280, 800, false]]) {
        await page.setViewport({ width, height, deviceScaleFactor: 1, isMobile: mobile,
                                 hasTouch: mobile });
        for (const scheme of ['light', 'dark']) {
            await page.emulateMediaFeatures([{ name: 'prefers-color-scheme', value: scheme }]);
            await page.screenshot({ path: path.join(screenshots,
                                                    `station-page-${width}x${height}-${scheme}.png`) });
        }
    }
    await page.setViewport({ width: 390, height: 844, deviceScaleFactor: 1, isMobile: true,
                             hasTouch: true });
    await page.emulateMediaFeatures([{ name: 'prefers-color-scheme', value: 'light' }]);
}

async function run() {
    startSource();
    check(await until(onAir, 15000), 'the source is on air');
    browser = await puppeteer.launch({
        executablePath: '/usr/bin/chromium',
        headless: true,
        userDataDir: profile,
        // Chromium's sandbox needs user namespaces that containers and root do not give it;
        // the only pages loaded are the test station's. No sound card: no audio output.
        args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking',
               '--disable-component-update', '--disable-sync', '--disable-quic',
               '--disable-audio-output'],
        defaultViewport: { width: 390, height: 844, deviceScaleFactor: 1, isMobile: true,
                           hasTouch: true },
        timeout: 30000,
        protocolTimeout: 30000,
    });
    const page = await browser.newPage();
    page.setDefaultTimeout(15000);

    const response = await page.goto(`${base}/`, { waitUntil: 'load' });
    check(response.status() === 200, 'the station page is 200', `${response.status()}`);
    const policy = response.headers()['content-security-policy'] ?? '';
    check(policy.includes("default-src 'self'") && !policy.includes('unsafe-inline'),
          'the page allows its own script and no inline one', policy);
    // The policy holds in this browser: a script put into the page does not run.
    await page.addScriptTag({ content: 'document.documentElement.dataset.ran = "yes";' })
        .catch(() => {});
    check((await page.evaluate(() => document.documentElement.dataset.ran)) === undefined,
          'an inline script in the station page does not run');
    check(await page.$eval('#station-controls', (e) => !e.hidden), 'the script shows its controls');
    check(await page.$eval('#station-audio', (e) => !e.hasAttribute('controls')),
          'the browser\'s own controls give way to the script\'s');
    const name = await page.$eval('h1', (e) => e.textContent);
    check(name === 'Night Owl Radio', 'the page names the station', name);
    await page.evaluate(() => { window.sameDocument = true; });

    // A tap on play.
    await page.tap('#station-play');
    check(await advances(page, 1.5, 15000), 'a tap on play plays the stream');
    check((await page.$eval('#station-play', (e) => e.textContent)) === 'Pause',
          'the button offers to pause');

    // A title with markup arrives as text, on the page and in the Media Session.
    const titles = ['Owl <script>window.ranTitle = 1</script> & Co', 'Second Song'];
    for (const title of titles) {
        await setTitle(title);
        const shown = await until(async () => page.evaluate((expected) =>
            document.getElementById('station-title').textContent === expected &&
            navigator.mediaSession.metadata?.title === expected, title), 5000);
        check(shown, `"${title}" is on the page and in the Media Session within 5 s`,
              await page.$eval('#station-title', (e) => e.innerHTML));
    }
    check(await page.evaluate(() => window.ranTitle === undefined &&
                              document.getElementById('station-title').children.length === 0),
          'the title with a script tag stayed text');
    const session = await page.evaluate(() => ({ artist: navigator.mediaSession.metadata?.artist,
                                                 art: navigator.mediaSession.metadata?.artwork.length }));
    check(session.artist === 'Night Owl Radio' && session.art > 0,
          'the Media Session names the station and has artwork', JSON.stringify(session));
    const recent = await page.$$eval('#station-recent li', (all) => all.map((e) => e.textContent));
    check(recent[0] === titles[1] && recent[1] === titles[0],
          'the recent titles grow as titles change, newest first', JSON.stringify(recent));

    await accessible(page);
    const width = await page.evaluate(() => document.documentElement.scrollWidth);
    check(width <= 390, 'the page fits 390 px without sideways scrolling', `scrollWidth ${width}`);

    // The source goes away for longer than the station waits for it, and comes back.
    source.kill('SIGKILL');
    check(await until(async () => !(await onAir()), 10000), 'the station goes off air');
    check(await until(() => page.$eval('#station-onair', (e) => e.textContent === 'Off air'), 5000),
          'the page says the station is off air');
    // The station keeps its listeners 3 s ([Limits] Timeout) for a source to come back: away
    // longer, so the player's connection ends and it must make a new one.
    await sleep(6000);
    startSource();
    check(await until(onAir, 15000), 'the source is on air again');
    check(await advances(page, 1.5, 40000), 'playback comes back by itself',
          await page.$eval('#station-state', (e) => e.textContent));
    check(await page.evaluate(() => window.sameDocument === true), 'without a reload');
    // Last: a change between phone and desk viewports reloads the page.
    await setTitle('Night Song');
    await until(() => page.$eval('#station-title', (e) => e.textContent === 'Night Song'), 5000);
    await screenshots4(page);
    await page.close();

    // A browser that plays neither the MP3 stream nor HLS itself gets hls.js, loaded only then.
    const fallback = await browser.newPage();
    await fallback.evaluateOnNewDocument(() => {
        HTMLMediaElement.prototype.canPlayType = () => '';
    });
    const libraries = [];
    fallback.on('request', (asked) => {
        if (asked.url().includes('/assets/hls.light.min.')) {
            libraries.push(asked.url());
        }
    });
    await fallback.goto(`${base}/`, { waitUntil: 'load' });
    check(libraries.length === 0, 'hls.js is not fetched before play');
    await fallback.tap('#station-play');
    check(await advances(fallback, 1.5, 40000), 'hls.js plays the station\'s HLS',
          await fallback.$eval('#station-state', (e) => e.textContent));
    const library = libraries.length === 1 ? await get(new URL(libraries[0]).pathname) : {};
    check(library.status === 200 &&
          library.headers['cache-control'] === 'public, max-age=31536000, immutable',
          'hls.js came from the station, kept for a year', `${libraries} ${library.status}`);
    await fallback.close();

    // Without JavaScript the browser's own player plays the stream.
    const plain = await browser.newPage();
    await plain.setJavaScriptEnabled(false);
    await plain.goto(`${base}/`, { waitUntil: 'load' });
    const audio = await plain.$eval('#station-audio', (e) => ({ controls: e.controls,
                                                               src: e.getAttribute('src') }));
    check(audio.controls && audio.src === '/stream',
          'without JavaScript the page offers the browser\'s player on the stream',
          JSON.stringify(audio));
    await plain.$eval('#station-audio', (e) => { e.play(); });
    check(await until(() => plain.$eval('#station-audio', (e) => e.currentTime > 1.5), 15000),
          'and it plays');
}

try {
    await run();
} catch (error) {
    console.log(`FAILED the run stopped: ${error.stack ?? error}`);
    failures = failures || 101;
}
clearTimeout(deadline);
await cleanUp();
if (failures === 0) {
    console.log('ok the station page did all it should');
}
process.exit(Math.min(failures, failures === 101 ? 101 : 100));

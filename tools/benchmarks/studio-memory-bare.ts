// The reference for the long-session memory figures: bare pages in the same engine (MiniBrowser under
// WebKitWebDriver, or the app's own web view for the pages that need the microphone), whose web
// process's growth over the same minutes is what the engine itself keeps.
// - bare_loop_rss_mib_per_min: one buffer source looping an 8 s stereo buffer.
// - bare_blocks_rss_mib_per_min: the player's way of playing an 8 s loop: every 4 s block a new buffer
//   source per channel (seven), each through a gain with its fades as a value curve, ended and
//   disconnected when it has played, scheduled 2 s ahead.
// - bare_two_rss_mib_per_min: two contexts at two rates, each looping a buffer, as the studio's
//   player and input contexts both render while it plays.
// - bare_frames_rss_mib_per_min: six round pieces over a fretboard-sized board, each given a new opacity
//   and scale on every animation frame, written from texts made anew each time (as the views did).
// - bare_heavyframes_rss_mib_per_min: the same while the page holds 640 MB of samples, as a page with a
//   separated song does. The script engine collects the frames' garbage only after a share of all it
//   holds: this page grows where the light one stays about flat.
// - bare_heavytexts_rss_mib_per_min: the heavy page with each text made once per value and used again
//   (as the views do now), which leaves nothing to collect.
// - bare_heavyblocks_rss_mib_per_min: the blocks page while it holds the same 640 MB: its ended nodes
//   are garbage too.
// The pages paint on the CPU, as the app does where GL is software only (the test display's), unless
// WEBKIT_SKIA_ENABLE_CPU_RENDERING is set.
// - bare_input_rss_mib_per_min: the studio playing with the input open, reduced to its audio: a player
//   context looping and the input's context read through analysers 25 times a second; and
//   bare_inputalloc_rss_mib_per_min the same with new arrays for each read.
// VELKOR_BENCH_BARE names the pages to run (comma-separated; all unless set).
import { readdirSync, readFileSync } from 'node:fs';
import { randomUUID } from 'node:crypto';
import { join } from 'node:path';
import { launchApp } from '../../e2e/harness/app';
import { miniBrowser } from '../../e2e/harness/dev-page';
import { residentMemory } from '../../e2e/harness/process-memory';
import { startSession, type Session } from '../../e2e/harness/webkit-driver';
import { pause } from './bench-songs';
import { slopePerMinute, type MemoryReading } from './studio-memory';

const sampleSeconds = 10;
/** The origin the app serves its page from (and grants the microphone). */
const pageOrigin = 'velkor://app';

// A context at `rate` looping an 8 s stereo buffer, in a page script.
const loopingContext = `
  const loopingContext = (rate) => {
    const context = new AudioContext({ sampleRate: rate });
    const buffer = context.createBuffer(2, 8 * rate, rate);
    for (let c = 0; c < 2; c++) { const d = buffer.getChannelData(c); for (let i = 0; i < d.length; i++) d[i] = 0.05 * Math.sin(i / 30 + c); }
    const source = context.createBufferSource();
    source.buffer = buffer;
    source.loop = true;
    source.connect(context.destination);
    source.start();
    return context;
  };`;

// Pieces over a board, changed on every animation frame by `step` (its `u` runs from 0 to 1 over a
// second, never twice the same).
const boardFrames = (step: string) => `
    const style = document.createElement('style');
    style.textContent = '.board { position: relative; width: 1000px; height: 250px; background: #333; }'
      + '.board > i { position: absolute; left: 0; top: 0; width: 24px; height: 24px; border: 2px solid #fa0; border-radius: 50%; background: #ccc; }';
    document.head.append(style);
    const board = document.createElement('div');
    board.className = 'board';
    const pieces = Array.from({ length: 6 }, (_, k) => {
      const piece = document.createElement('i');
      piece.style.translate = (100 + 150 * k) + 'px ' + (40 + 25 * k) + 'px';
      board.append(piece);
      return piece;
    });
    document.body.append(board);
    window.__context = new AudioContext();
    let frame = 0;
    const tick = () => {
      frame++;
      for (let k = 0; k < pieces.length; k++) {
        const piece = pieces[k];
        const u = ((frame + 7 * k) % 60) / 60 + frame * 1e-9;
        ${step}
      }
      requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);`;
const freshTexts = `piece.style.opacity = String(u); piece.style.transform = 'scale(' + (1 + u) + ')';`;
const keptTexts = `
        const key = Math.round(u * 1000);
        let texts = window.__texts?.get(key);
        if (!texts) {
          window.__texts ??= new Map();
          texts = [String(key / 1000), 'scale(' + (1 + key / 1000) + ')'];
          window.__texts.set(key, texts);
        }
        piece.style.opacity = texts[0];
        piece.style.transform = texts[1];`;
// 640 MB of samples held for the page's life.
const heldSamples = `window.__samples = Array.from({ length: 8 }, () => new Float32Array(20e6).fill(0.5));`;

// The studio while it plays with the input open, without the studio: a player context looping, a
// capture context of its own (the microphone through a trim into a splitter with an analyser per
// channel, and a silent monitor to the output), both analysers read 25 times a second into the same
// arrays and decimated, the newest samples' level written as a text, and an element moved every
// animation frame. With `allocate` each read allocates its decimated arrays anew, as a probe that
// hands out fresh samples does.
const inputPage = (allocate: boolean) => `${loopingContext}
    const player = loopingContext(48000);
    player.resume();
    const shown = document.createElement('div');
    shown.id = 'level';
    const moved = document.createElement('div');
    moved.style.cssText = 'width:20px;height:20px;background:#c84;position:relative';
    document.body.append(shown, moved);
    let frames = 0;
    const frame = () => { moved.style.transform = 'translateX(' + (frames++ % 200) + 'px)'; requestAnimationFrame(frame); };
    requestAnimationFrame(frame);
    navigator.mediaDevices.getUserMedia({ audio: { channelCount: { ideal: 4 }, echoCancellation: false, noiseSuppression: false, autoGainControl: false } }).then((stream) => {
      const context = new AudioContext({ latencyHint: 'interactive' });
      const source = context.createMediaStreamSource(stream);
      const trim = context.createGain();
      const monitor = context.createGain();
      monitor.gain.value = 0;
      source.connect(trim);
      trim.connect(monitor);
      monitor.connect(context.destination);
      const splitter = context.createChannelSplitter(2);
      trim.connect(splitter);
      const analysers = [0, 1].map((channel) => {
        const analyser = context.createAnalyser();
        analyser.fftSize = 8192;
        splitter.connect(analyser, channel, 0);
        return analyser;
      });
      const windows = analysers.map((analyser) => new Float32Array(analyser.fftSize));
      const stride = Math.max(1, Math.round(context.sampleRate / 4000));
      const ring = Math.round((context.sampleRate / stride) * 0.1);
      let kept = [new Float32Array(ring), new Float32Array(ring)];
      const read = () => {
        analysers.forEach((analyser, channel) => analyser.getFloatTimeDomainData(windows[channel]));
        if (${allocate}) kept = [new Float32Array(ring), new Float32Array(ring)];
        let power = 0;
        windows.forEach((window, channel) => {
          const out = kept[channel];
          for (let i = 0; i < ring; i++) {
            let sum = 0;
            for (let k = window.length - ring * stride + i * stride, end = k + stride; k < end; k++) sum += window[k];
            out[i] = sum / stride;
            power = Math.max(power, out[i] * out[i]);
          }
        });
        const text = Math.round(10 * Math.log10(power + 1e-9)) + ' dBFS';
        if (shown.textContent !== text) shown.textContent = text;
        setTimeout(read, 40);
      };
      setTimeout(read, 40);
      window.__context = context;
    });`;

// Pages that need the microphone run in the app's own web view, over a plain document of the app's
// origin: the app grants its origin the microphone (under the test driver a mock one) and nothing
// of the studio runs there.
const inputPages: Record<string, string> = {
  input: inputPage(false),
  inputalloc: inputPage(true),
};

const pages: Record<string, string> = {
  ...inputPages,
  frames: boardFrames(freshTexts),
  heavyframes: heldSamples + boardFrames(freshTexts),
  heavytexts: heldSamples + boardFrames(keptTexts),
  loop: `${loopingContext}
    window.__context = loopingContext(48000);`,
  // The studio's input has a context of its own: two contexts render at once while it plays.
  two: `${loopingContext}
    const contexts = [48000, 44100].map(loopingContext);
    window.__context = contexts[1];
    contexts[0].resume();`,
  blocks: `
    const context = new AudioContext({ sampleRate: 48000 });
    const blocks = [0, 1].map(() => Array.from({ length: 7 }, (_, c) => {
      const b = context.createBuffer(1, 4 * 48000, 48000);
      const d = b.getChannelData(0);
      for (let i = 0; i < d.length; i++) d[i] = 0.01 * Math.sin(i / (20 + c));
      return b;
    }));
    const channels = Array.from({ length: 7 }, () => { const g = context.createGain(); g.gain.value = 0.5; g.connect(context.destination); return g; });
    const fadeIn = Float32Array.from({ length: 64 }, (_, i) => i / 63);
    const fadeOut = Float32Array.from({ length: 64 }, (_, i) => 1 - i / 63);
    let when = context.currentTime + 0.1;
    let k = 0;
    const queue = () => {
      const block = blocks[k % 2];
      block.forEach((buffer, c) => {
        const source = context.createBufferSource();
        source.buffer = buffer;
        const cut = context.createGain();
        const envelope = context.createGain();
        if (k % 2 === 0) envelope.gain.setValueCurveAtTime(fadeIn, when, 0.006);
        else envelope.gain.setValueCurveAtTime(fadeOut, when + 4 - 0.006, 0.006);
        source.connect(cut); cut.connect(envelope); envelope.connect(channels[c]);
        source.start(when, 0, 4);
        source.onended = () => { source.disconnect(); cut.disconnect(); envelope.disconnect(); };
      });
      when += 4;
      k++;
      setTimeout(queue, Math.max(0, (when - 2 - context.currentTime) * 1000));
    };
    queue();
    window.__context = context;`,
};
pages.heavyblocks = heldSamples + pages.blocks!;

/** The web process started for the browser whose environment holds `tag`. */
function webProcessMiB(tag: string): number {
  let most = 0;
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      if (!readFileSync(`/proc/${name}/cmdline`, 'utf8').includes('WebKitWebProcess')) continue;
      if (!readFileSync(`/proc/${name}/environ`, 'utf8').includes(tag)) continue;
      const rss = /VmRSS:\s+(\d+) kB/.exec(readFileSync(`/proc/${name}/status`, 'utf8'));
      most = Math.max(most, rss ? Number(rss[1]) / 1024 : 0);
    } catch {
      // gone meanwhile
    }
  }
  return Math.round(most);
}

/** Starts `name` by a click on a button of the page, and waits until the audio context it makes runs. */
async function startPage(session: Session, name: string): Promise<void> {
  await session.executeScript(
    `document.body.innerHTML = '<button id="start">Start</button>';
     document.getElementById('start').addEventListener('click', () => { ${pages[name]} });`,
    [],
  );
  const button = (await session.findElement('css selector', '#start')) as Record<string, string>;
  await session.elementClick(Object.values(button)[0]!);
  let state: unknown = null;
  for (let i = 0; i < 100 && state !== 'running'; i++) {
    state = await session.executeScript('return window.__context?.state ?? null', []);
    if (state === 'running') break;
    await session.executeScript('window.__context?.resume()', []);
    await pause(200);
  }
  if (state !== 'running') throw new Error(`the bare page "${name}" did not start its audio (${String(state)})`);
}

/** Reads `memoryMiB` every 10 s for `minutes` minutes: the slope after the first two, the start and the end. */
async function watch(name: string, minutes: number, memoryMiB: () => number): Promise<Record<string, number>> {
  const began = Date.now();
  const readings: MemoryReading[] = [];
  for (;;) {
    const elapsed = (Date.now() - began) / 60_000;
    readings.push({ minutes: elapsed, mib: memoryMiB() });
    if (process.env.VELKOR_BENCH_TRACE) console.error(`bare ${name} ${elapsed.toFixed(2)} min: ${readings.at(-1)!.mib} MiB`);
    if (elapsed >= minutes) break;
    await pause(sampleSeconds * 1000);
  }
  return {
    [`bare_${name}_rss_mib_per_min`]: slopePerMinute(readings),
    [`bare_${name}_rss_start_mib`]: readings[0]!.mib,
    [`bare_${name}_rss_end_mib`]: readings.at(-1)!.mib,
  };
}

async function benchBarePage(name: string, minutes: number): Promise<Record<string, number>> {
  if (name in inputPages) {
    const app = await launchApp({ startTimeoutMs: 300_000 });
    try {
      await app.session.navigateTo(`${pageOrigin}/dsp-licenses.txt`);
      await startPage(app.session, name);
      const level = async () => String(await app.session.executeScript(`return document.getElementById('level').textContent`, []));
      for (let i = 0; i < 50 && !(await level()).endsWith('dBFS'); i++) await pause(200);
      if (!(await level()).endsWith('dBFS')) throw new Error(`the bare page "${name}" does not read its input`);
      if (process.env.VELKOR_BENCH_TRACE) console.error(`bare ${name} reads the input at ${await level()}`);
      return await watch(name, minutes, () => residentMemory(join(app.dataHome, 'data')).webMiB);
    } finally {
      await app.close();
    }
  }
  const tag = `VELKOR_BARE_PAGE=${randomUUID()}`;
  const [key, value] = tag.split('=') as [string, string];
  const painting = { WEBKIT_SKIA_ENABLE_CPU_RENDERING: process.env.WEBKIT_SKIA_ENABLE_CPU_RENDERING ?? '1' };
  const { session, close } = await startSession({ binary: miniBrowser, args: ['--automation'], env: { ...painting, [key]: value } });
  try {
    await session.navigateTo('about:blank');
    await startPage(session, name);
    return await watch(name, minutes, () => webProcessMiB(tag));
  } finally {
    await close();
  }
}

/** The bare pages side by side for `minutes` minutes (10 unless told). */
export async function benchBarePages(minutes = 10): Promise<Record<string, number>> {
  const names = process.env.VELKOR_BENCH_BARE?.split(',') ?? Object.keys(pages);
  const results = await Promise.all(names.map((name) => benchBarePage(name, minutes)));
  return Object.assign({}, ...results);
}

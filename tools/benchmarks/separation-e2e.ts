// A 5-minute stereo song at 44,100 Hz separated through the real bridge in the real app: from the
// first dsp_begin to the last dsp_read, with the transfer rates of the upload and the read-back and
// the peak memory of the host and the web process. The song is a fixture mix, decoded in the page
// and repeated to five minutes.

import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { launchApp } from '../../e2e/harness/app';
import { bundlePageModule } from '../../e2e/harness/page-bundle';
import { fixtureSong } from '../../e2e/harness/fixtures';
import { peakMemory } from '../../e2e/harness/process-memory';

const songSeconds = 300;
const fixture = fixtureSong('modern_motion', 'mix.wav');

const client = await bundlePageModule('frontend/separation/native-separation.ts', 'VelkorSeparation');
const app = await launchApp();
try {
  const figures = await app.run<Record<string, number>>(
    `${client}
     const [wavBase64, seconds] = args;
     const decoded = await new OfflineAudioContext(2, 1, 44100)
       .decodeAudioData(Uint8Array.fromBase64(wavBase64).buffer);
     const frames = seconds * 44100;
     const channels = [0, 1].map((c) => {
       const source = decoded.getChannelData(c);
       const out = new Float32Array(frames);
       for (let at = 0; at < frames; at += source.length) {
         out.set(source.subarray(0, Math.min(source.length, frames - at)), at);
       }
       return out;
     });
     const song = { length: frames, sampleRate: 44100, numberOfChannels: 2, getChannelData: (c) => channels[c] };
     const bridge = window.__velkorBridge;
     const spent = { dsp_begin: 0, dsp_upload: 0, dsp_run: 0, dsp_read: 0, dsp_cancel: 0 };
     let first = 0, lastRead = 0;
     const invoke = async (name, body, options) => {
       const started = performance.now();
       if (!first) first = started;
       try { return await bridge.invoke(name, body, options); } finally {
         const ended = performance.now();
         spent[name] += ended - started;
         if (name === 'dsp_read') lastRead = ended;
       }
     };
     const host = { invoke, channel: (f) => bridge.channel(f), now: () => performance.now() };
     await VelkorSeparation.runNativeSeparation(song, {}, host);
     const mb = frames * 8 / 1e6;
     return {
       e2e_seconds_5min: (lastRead - first) / 1000,
       upload_mb_s: mb / (spent.dsp_upload / 1000),
       run_seconds: spent.dsp_run / 1000,
       read_mb_s: 2 * mb / (spent.dsp_read / 1000),
       // The page's own share: building chunks, copying planes, scheduling between the calls.
       page_seconds: (lastRead - first - spent.dsp_begin - spent.dsp_upload - spent.dsp_run - spent.dsp_read) / 1000,
     };`,
    readFileSync(fixture).toString('base64'),
    songSeconds,
  );
  const memory = peakMemory(join(app.dataHome, 'data'));
  const round = (v: number) => Math.round(v * 100) / 100;
  for (const [key, value] of Object.entries(figures)) console.log(`${key}: ${round(value)}`);
  console.log(`host_peak_mib: ${memory.hostMiB}`);
  console.log(`web_peak_mib: ${memory.webMiB}`);
} finally {
  await app.close();
}

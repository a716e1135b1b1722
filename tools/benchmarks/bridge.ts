// The command bridge of the real app, measured with the separation commands: raw bodies of 256 KiB
// to the host (dsp_upload chunks of 32,768 frames), raw replies of 512 KiB from it (dsp_read of
// 32,768 frames), each in a fresh array and copied into arrays the call names (download_into_mb_s,
// as the separation client reads), and the mean round trip of a small call (dsp_cancel of an id
// that is not open).

import { launchApp } from '../../e2e/harness/app';

const chunks = 96; // about 25 MB each way
const smallCalls = 400;

const app = await launchApp();
try {
  const figures = await app.run<Record<string, number>>(
    `const [chunks, smallCalls] = args;
     const bridge = window.__velkorBridge;
     const n = 32768, id = 4000000000, frames = chunks * n;
     await bridge.invoke('dsp_begin', { id, rate: 44100, frames, minHz: 35 });
     const bodies = [];
     for (let c = 0; c < chunks; c++) {
       const body = new Float32Array(1 + 2 * n);
       new DataView(body.buffer).setUint32(0, id, true);
       body.fill(0.125 * (c % 7), 1);
       bodies.push(body.buffer);
     }
     let started = performance.now();
     for (const body of bodies) await bridge.invoke('dsp_upload', body);
     const uploadMs = performance.now() - started;
     await bridge.invoke('dsp_run', { id, progress: bridge.channel(() => {}) });
     started = performance.now();
     for (let c = 0; c < chunks; c++) {
       const block = await bridge.invoke('dsp_read', { id, offset: c * n, frames: n });
       if (block.byteLength !== 16 * n) throw new Error('short read');
     }
     const downloadMs = performance.now() - started;
     // Into four result arrays, touched beforehand as the separation client's are.
     const planes = [0, 1, 2, 3].map(() => new Float32Array(frames).fill(1));
     started = performance.now();
     for (let c = 0; c < chunks; c++) {
       const into = planes.map((p) => p.subarray(c * n, (c + 1) * n));
       const block = await bridge.invoke('dsp_read', { id, offset: c * n, frames: n }, { into });
       if (block !== into) throw new Error('not copied into the arrays');
     }
     const intoMs = performance.now() - started;
     await bridge.invoke('dsp_cancel', { id });
     // Timed together: the page's clock is too coarse for one small call.
     started = performance.now();
     for (let i = 0; i < smallCalls; i++) await bridge.invoke('dsp_cancel', { id: 1 });
     const smallMs = performance.now() - started;
     return {
       upload_mb_s: chunks * (4 + 8 * n) / 1e6 / (uploadMs / 1000),
       download_mb_s: chunks * 16 * n / 1e6 / (downloadMs / 1000),
       download_into_mb_s: chunks * 16 * n / 1e6 / (intoMs / 1000),
       call_overhead_ms: smallMs / smallCalls,
     };`,
    chunks,
    smallCalls,
  );
  for (const [key, value] of Object.entries(figures)) console.log(`${key}: ${Math.round(value * 1000) / 1000}`);
} finally {
  await app.close();
}

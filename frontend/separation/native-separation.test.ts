import { describe, expect, it } from 'vitest';
import { Channel } from '../bridge/channel';
import type { RawBody } from '../bridge/commands';
import type { Invoke, InvokeOptions } from '../bridge/invoke';

type InvokeArgs = Record<string, unknown> | RawBody;
import {
  buildUploadChunk,
  peekNextSeparationJobId,
  runNativeSeparation,
  separationChunkFrames,
  type NativeSeparationHost,
  type SeparationInput,
  type SeparationProgress,
} from './native-separation';

interface Call {
  name: string;
  args: InvokeArgs | undefined;
}

// A stand-in for the native job host, with its one-job slot: the planes are left + right, left,
// right and left - right of what was uploaded.
class FakeHost implements NativeSeparationHost {
  calls: Call[] = [];
  failures = new Map<string, string>();
  runPercents = [3, 50, 100];
  /** When set, dsp_run waits for it after its messages. */
  runGate: Promise<void> | null = null;
  shortRead = false;
  /** Copies a read block into the arrays the call names when it fits them, as the real bridge does. */
  copyInto = false;
  copiedReads = 0;
  releases = 0;
  /** Releases the host has answered: the real one answers a cancel only after a round trip. */
  releasesAnswered = 0;
  clock = 1000;
  fresh?: (byteLength: number) => Promise<ArrayBuffer>;
  private job: { id: number; frames: number; left: number[]; right: number[]; done: boolean } | null = null;
  private channels = 0;

  invoke: Invoke = (async (name: string, args?: InvokeArgs, options?: InvokeOptions) => {
    // The bridge takes a raw body's bytes when the call is sent, as the real one does.
    this.calls.push({ name, args: args instanceof ArrayBuffer ? args.slice(0) : args });
    const failure = this.failures.get(name);
    if (failure) throw failure;
    const a = args as Record<string, unknown>;
    switch (name) {
      case 'dsp_begin':
        if (a.frames === 0) throw 'Invalid PCM configuration';
        this.job = { id: a.id as number, frames: a.frames as number, left: [], right: [], done: false };
        return null;
      case 'dsp_upload': {
        const bytes = args as ArrayBuffer;
        const id = new DataView(bytes).getUint32(0, true);
        if (!this.job || this.job.id !== id) throw 'DSP job expired';
        const n = (bytes.byteLength - 4) / 8;
        const samples = new Float32Array(bytes, 4);
        this.job.left.push(...samples.subarray(0, n));
        this.job.right.push(...samples.subarray(n));
        return null;
      }
      case 'dsp_run': {
        const job = this.job;
        if (!job || job.id !== a.id) throw 'DSP job expired';
        for (const p of this.runPercents) (a.progress as Channel<number>).onmessage(p);
        if (this.runGate) await this.runGate;
        if (this.job !== job) throw 'Separation cancelled';
        job.done = true;
        return null;
      }
      case 'dsp_read': {
        const job = this.job;
        if (!job || job.id !== a.id) throw 'DSP job expired';
        const offset = a.offset as number;
        const n = a.frames as number;
        const block = new Float32Array(this.shortRead ? 4 * n - 1 : 4 * n);
        for (let i = 0; i < n && !this.shortRead; i++) {
          const l = job.left[offset + i];
          const r = job.right[offset + i];
          block[i] = l + r;
          block[n + i] = l;
          block[2 * n + i] = r;
          block[3 * n + i] = l - r;
        }
        const into = options?.into;
        if (this.copyInto && into && into.reduce((sum, view) => sum + view.byteLength, 0) === block.byteLength) {
          let at = 0;
          for (const view of into) {
            const target = new Uint8Array(view.buffer, view.byteOffset, view.byteLength);
            target.set(new Uint8Array(block.buffer, at, view.byteLength));
            at += view.byteLength;
          }
          this.copiedReads++;
          return into;
        }
        return block.buffer;
      }
      case 'dsp_cancel':
        if (this.job?.id === a.id) this.job = null;
        this.releases++;
        await new Promise((answer) => setTimeout(answer, 1));
        this.releasesAnswered++;
        return null;
      default:
        throw `Command ${name} not found`;
    }
  }) as Invoke;

  channel<T>(onmessage: (message: T) => void): Channel<T> {
    return new Channel<T>(++this.channels, onmessage);
  }

  now(): number {
    this.clock += 7;
    return this.clock;
  }

  names(): string[] {
    return this.calls.map((c) => c.name);
  }
}

function song(frames: number, channels: 1 | 2, sampleRate = 44_100): SeparationInput {
  const data = [0, 1].slice(0, channels).map((c) => {
    const samples = new Float32Array(frames);
    for (let i = 0; i < frames; i++) samples[i] = ((i % 101) - 50) / (c === 0 ? 64 : 128);
    return samples;
  });
  return { length: frames, sampleRate, numberOfChannels: channels, getChannelData: (c: number) => data[c] };
}

function uploads(host: FakeHost): ArrayBuffer[] {
  return host.calls.filter((c) => c.name === 'dsp_upload').map((c) => c.args as ArrayBuffer);
}

describe('buildUploadChunk', () => {
  it('writes the id as little-endian bytes, then the left and the right samples', () => {
    // 0x7fc00001 read as a float is a NaN whose bits a float store need not keep.
    for (const id of [1, 0x7fc00001, 0xffffffff]) {
      const chunk = buildUploadChunk(id, Float32Array.of(0.5, -0.25), Float32Array.of(1, -1));
      const bytes = new Uint8Array(chunk.buffer);
      expect(bytes.byteLength).toBe(4 + 8 * 2);
      expect([...bytes.subarray(0, 4)]).toEqual([id & 0xff, (id >>> 8) & 0xff, (id >>> 16) & 0xff, id >>> 24]);
      expect([...new Float32Array(chunk.buffer, 4)]).toEqual([0.5, -0.25, 1, -1]);
    }
  });
});

describe('runNativeSeparation', () => {
  it('uploads every chunk with its own samples', async () => {
    const host = new FakeHost();
    const input = song(3 * separationChunkFrames + 5, 2);
    await runNativeSeparation(input, {}, host);
    const bodies = uploads(host);
    expect(bodies).toHaveLength(4);
    bodies.forEach((body, c) => {
      const n = (body.byteLength - 4) / 8;
      const start = c * separationChunkFrames;
      const samples = new Float32Array(body, 4);
      expect(samples.subarray(0, n)).toEqual(input.getChannelData(0).subarray(start, start + n));
      expect(samples.subarray(n)).toEqual(input.getChannelData(1).subarray(start, start + n));
    });
  });

  it('splits the track at 32,768 frames for upload and read-back', async () => {
    for (const [frames, chunks] of [
      [separationChunkFrames, [separationChunkFrames]],
      [separationChunkFrames + 1, [separationChunkFrames, 1]],
    ] as const) {
      const host = new FakeHost();
      const id = peekNextSeparationJobId();
      await runNativeSeparation(song(frames, 2), {}, host);
      expect(uploads(host).map((b) => b.byteLength)).toEqual(chunks.map((n) => 4 + 8 * n));
      const reads = host.calls.filter((c) => c.name === 'dsp_read').map((c) => c.args);
      expect(reads).toEqual(chunks.map((n, i) => ({ id, offset: i * separationChunkFrames, frames: n })));
      expect(host.calls[0]).toEqual({ name: 'dsp_begin', args: { id, frames, rate: 44_100, minHz: 35 } });
      expect(host.names().at(-1)).toBe('dsp_cancel');
    }
  });

  it.each([
    ['as bytes of their own', false],
    ['copied into the result arrays', true],
  ])('returns the four planes, the rate and the time taken (read back %s)', async (_, copyInto) => {
    const host = new FakeHost();
    host.copyInto = copyInto;
    const input = song(40_000, 2, 48_000);
    const result = await runNativeSeparation(input, { minFreqHz: 41 }, host);
    expect((host.calls[0].args as { minHz: number }).minHz).toBe(41);
    const left = input.getChannelData(0);
    const right = input.getChannelData(1);
    for (const i of [0, 32_767, 32_768, 39_999]) {
      expect(result.bassMono[i]).toBe(Math.fround(left[i] + right[i]));
      expect(result.noBassLeft[i]).toBe(left[i]);
      expect(result.noBassRight[i]).toBe(right[i]);
      expect(result.kickMono[i]).toBe(Math.fround(left[i] - right[i]));
    }
    expect(host.copiedReads).toBe(copyInto ? 2 : 0);
    expect(result.sampleRate).toBe(48_000);
    expect(result.engineUsed).toBe('dsp');
    expect(result.durationMs).toBe(7);
  });

  it('reads planes back into the arrays the caller gives, and into new ones where it gives none that fit', async () => {
    const host = new FakeHost();
    host.copyInto = true;
    const input = song(40_000, 2);
    const bass = new Float32Array(40_000);
    const asked: Array<[number, number]> = [];
    const planeStorage = (index: number, frames: number) => {
      asked.push([index, frames]);
      return index === 0 ? bass : index === 3 ? new Float32Array(frames - 1) : undefined;
    };
    const result = await runNativeSeparation(input, { planeStorage }, host);
    expect(asked).toEqual([0, 1, 2, 3].map((index) => [index, 40_000]));
    expect(result.bassMono).toBe(bass);
    expect(result.kickMono).toHaveLength(40_000);
    const [left, right] = [input.getChannelData(0), input.getChannelData(1)];
    for (const i of [0, 1024, 32_768, 39_999]) {
      expect(bass[i]).toBe(Math.fround(left[i] + right[i]));
      expect(result.kickMono[i]).toBe(Math.fround(left[i] - right[i]));
    }
  });

  it('has the plane room prepared while the host separates, and the planes it is not given made in memory from the host', async () => {
    const host = new FakeHost();
    host.copyInto = true;
    let openRun!: () => void;
    host.runGate = new Promise((open) => (openRun = open));
    const events: string[] = [];
    const freshSizes: number[] = [];
    host.fresh = async (byteLength) => {
      freshSizes.push(byteLength);
      return new ArrayBuffer(byteLength);
    };
    const bass = new Float32Array(40_000);
    const separating = runNativeSeparation(
      song(40_000, 2),
      {
        preparePlanes: async (frames) => {
          events.push(`prepare ${frames} after ${host.names().at(-1)}`);
          await Promise.resolve();
          events.push('prepared');
        },
        planeStorage: (index) => {
          events.push(`storage ${index}`);
          return index === 0 ? bass : undefined;
        },
      },
      host,
    );
    await new Promise((settle) => setTimeout(settle, 5));
    // All of it while the run is still going.
    expect(events).toEqual(['prepare 40000 after dsp_run', 'prepared', 'storage 0', 'storage 1', 'storage 2', 'storage 3']);
    expect(freshSizes).toEqual([160_000, 160_000, 160_000]);
    openRun();
    const result = await separating;
    expect(result.bassMono).toBe(bass);
    expect([result.noBassLeft, result.noBassRight, result.kickMono].map((plane) => plane.buffer.byteLength)).toEqual([160_000, 160_000, 160_000]);
  });

  it('uploads a mono track as both halves of every chunk', async () => {
    const host = new FakeHost();
    const input = song(33_000, 1);
    await runNativeSeparation(input, {}, host);
    const last = new Float32Array(uploads(host)[1], 4);
    const n = 33_000 - separationChunkFrames;
    expect([...last.subarray(n)]).toEqual([...last.subarray(0, n)]);
    expect([...last.subarray(0, n)]).toEqual([...input.getChannelData(0).subarray(separationChunkFrames)]);
  });

  it('reports one rising scale: upload to 5, run to 92, read-back to 100', async () => {
    const host = new FakeHost();
    const frames = 70_000;
    const seen: number[] = [];
    await runNativeSeparation(song(frames, 2), { onProgress: (p: SeparationProgress) => seen.push(p.percent) }, host);
    expect(seen).toEqual([
      (5 * 32_768) / frames,
      (5 * 65_536) / frames,
      5,
      5 + 0.87 * 3,
      5 + 0.87 * 50,
      5 + 0.87 * 100,
      92 + (8 * 32_768) / frames,
      92 + (8 * 65_536) / frames,
      100,
    ]);
    for (let i = 1; i < seen.length; i++) expect(seen[i]).toBeGreaterThan(seen[i - 1]);
  });

  it('sends nothing when the signal has aborted before the call', async () => {
    const host = new FakeHost();
    const controller = new AbortController();
    const reason = new Error('user left');
    controller.abort(reason);
    await expect(runNativeSeparation(song(10, 2), { signal: controller.signal }, host)).rejects.toBe(reason);
    expect(host.calls).toEqual([]);
  });

  it('cancels at once on abort during the run and rejects with the reason', async () => {
    const host = new FakeHost();
    let openGate = () => {};
    host.runGate = new Promise((resolve) => (openGate = resolve));
    const controller = new AbortController();
    const call = runNativeSeparation(song(1000, 2), { signal: controller.signal }, host);
    const settled = call.catch((reason: unknown) => reason);
    while (!host.names().includes('dsp_run')) await Promise.resolve();
    controller.abort('stop');
    // The release goes out while dsp_run is still pending.
    expect(host.names().at(-1)).toBe('dsp_cancel');
    openGate();
    expect(await settled).toBe('stop');
    expect(host.names().slice(-3)).toEqual(['dsp_run', 'dsp_cancel', 'dsp_cancel']);
  });

  it('passes a native failure on as its bare text and still releases the job', async () => {
    const host = new FakeHost();
    host.failures.set('dsp_run', 'DSP worker failed');
    await expect(runNativeSeparation(song(10, 2), {}, host)).rejects.toBe('DSP worker failed');
    expect(host.names().at(-1)).toBe('dsp_cancel');
  });

  it.each([false, true])('refuses a short read reply with an Error (arrays named: %s)', async (copyInto) => {
    const host = new FakeHost();
    host.shortRead = true;
    host.copyInto = copyInto;
    const failure = await runNativeSeparation(song(10, 2), {}, host).catch((e: unknown) => e);
    expect(failure).toBeInstanceOf(Error);
    expect((failure as Error).message).toBe('Invalid DSP output');
    expect(host.releases).toBe(1);
  });

  it('sends no release when the job never opened', async () => {
    const host = new FakeHost();
    await expect(runNativeSeparation(song(0, 2), {}, host)).rejects.toBe('Invalid PCM configuration');
    expect(host.names()).toEqual(['dsp_begin']);
  });

  it('has released the job by the time the call settles', async () => {
    const host = new FakeHost();
    let releasedAtSettle = -1;
    await runNativeSeparation(song(10, 2), {}, host).then(() => (releasedAtSettle = host.releasesAnswered));
    expect(releasedAtSettle).toBe(1);
    host.failures.set('dsp_upload', 'DSP job expired');
    await runNativeSeparation(song(10, 2), {}, host).catch(() => (releasedAtSettle = host.releasesAnswered));
    expect(releasedAtSettle).toBe(2);
  });

  it('takes a new job id for every call', async () => {
    const host = new FakeHost();
    const first = peekNextSeparationJobId();
    await runNativeSeparation(song(10, 2), {}, host);
    await runNativeSeparation(song(10, 2), {}, host).catch(() => {});
    const ids = host.calls.filter((c) => c.name === 'dsp_begin').map((c) => (c.args as { id: number }).id);
    expect(ids).toEqual([first, first + 1]);
  });
});

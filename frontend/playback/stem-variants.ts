// Builds, for one block of time, the signals the player mixes: the full song, the backing without
// bass, the bass, the kick's share of each, and a synthesised kick body. Any mixer setting is then
// reached by channel gains alone.

import type { KickHit, KickInfo } from '../model/kick-records';
import type { ClipReader } from './clip-reader';
import { addKickTemplate, kickBleedWindow, removeKickBleed, replaceKickRegions } from '../dsp/kick-shaping';
import { subtractChannels } from './subtract-channels';
import { roundHalfUp } from '../dsp/round-half-up';
import { inSlices } from '../dsp/page-slices';

/** The seven channels, always in this order. */
export const stemVariantNames = ['full', 'fullKick', 'reduced', 'reducedKick', 'kickBody', 'bass', 'bassKick'] as const;
export type StemVariantName = (typeof stemVariantNames)[number];
/** One block's variants; a name is absent when its variant cannot be built from the sources at hand. */
export type StemVariants = Partial<Record<StemVariantName, AudioBuffer>>;

export interface ClipSource {
  clip: ClipReader;
  /** The track's kick analysis; null or absent when it has no kick. */
  kick?: KickInfo | null;
}

/** What the player is loaded with. */
export interface PlayerSources {
  /** The full song. */
  full?: ClipSource;
  /** The backing without bass. */
  separate?: ClipSource;
  /** The bass track (a file or the synthesised guide). */
  bass?: ClipReader;
  /** The kick stem. */
  kick?: ClipReader;
  /** Kick hits found in the bass track. */
  bassKicks: KickHit[];
  /** The bass track lines up with the full song, so the song minus the bass is a usable backing. */
  subtract: boolean;
}

/** The sources of a player that has not been loaded yet. */
export function emptyPlayerSources(): PlayerSources {
  return { bassKicks: [], subtract: false };
}

export type BufferFactory = (channels: number, length: number, sampleRate: number) => AudioBuffer;

/** The audio services a block build needs; the page gives the audio context's, tests give fakes. */
export interface VariantEngine {
  createBuffer: BufferFactory;
  renderLowShelf(buffer: AudioBuffer): Promise<AudioBuffer>;
  /** Nothing when the kick-body worker is unavailable; never rejects. */
  requestKickBody(buffer: AudioBuffer): Promise<AudioBuffer | undefined>;
  /** The monotonic clock the block's cuts are sliced by; the page's unless given. */
  now?(): number;
}

/** Read margin on each side of a block, so filter and decoder edges and kick windows see real neighbours. */
const marginSeconds = 1;
const lowShelfHz = 190;
const lowShelfGainDb = -24;

export function bufferChannels(buffer: AudioBuffer): Float32Array<ArrayBuffer>[] {
  return Array.from({ length: buffer.numberOfChannels }, (_, c) => buffer.getChannelData(c));
}

/** A new buffer holding the samples of `buffer`: one allocation, where a slice and a buffer would be two. */
function copyBuffer(buffer: AudioBuffer, createBuffer: BufferFactory): AudioBuffer {
  const copy = createBuffer(buffer.numberOfChannels, buffer.length, buffer.sampleRate);
  bufferChannels(buffer).forEach((c, i) => copy.copyToChannel(c, i));
  return copy;
}

/** The union of `windows` as sorted, disjoint [start, end) spans. */
function mergeWindows(windows: [number, number][]): [number, number][] {
  const merged: [number, number][] = [];
  for (const [a, b] of [...windows].sort((x, y) => x[0] - y[0])) {
    if (b <= a) continue;
    const last = merged[merged.length - 1];
    if (last && a <= last[1]) last[1] = Math.max(last[1], b);
    else merged.push([a, b]);
  }
  return merged;
}

export function bufferFromChannels(channels: readonly Float32Array<ArrayBuffer>[], rate: number, createBuffer: BufferFactory): AudioBuffer {
  const buffer = createBuffer(channels.length, channels[0]?.length ?? 0, rate);
  channels.forEach((c, i) => buffer.copyToChannel(c, i));
  return buffer;
}

/** Frames round(t0 * rate) up to min(length, round(t1 * rate)) of `buffer`, or nothing when that is empty. */
export function cutBuffer(buffer: AudioBuffer, t0: number, t1: number, createBuffer: BufferFactory): AudioBuffer | undefined {
  const rate = buffer.sampleRate;
  const i0 = roundHalfUp(t0 * rate);
  const i1 = Math.min(buffer.length, roundHalfUp(t1 * rate));
  if (i1 <= i0) return undefined;
  return bufferFromChannels(bufferChannels(buffer).map((c) => c.subarray(i0, i1)), rate, createBuffer);
}

/** The hits overlapping [t0, t1], moved so that t0 is 0 (a hit begun before t0 starts at 0). */
export function hitsInWindow(hits: readonly KickHit[], t0: number, t1: number): KickHit[] {
  return hits.filter((h) => h.end > t0 && h.start < t1).map((h) => ({ start: Math.max(0, h.start - t0), end: h.end - t0 }));
}

/**
 * The kick part of `buffer` (first frame at track time t0): its zero-phase low band inside the
 * windows of the hits that overlap [t0, t1], 0 elsewhere; nothing when no hit overlaps.
 */
export function extractKickPart(
  buffer: AudioBuffer,
  hits: readonly KickHit[],
  t0: number,
  t1: number,
  createBuffer: BufferFactory,
): AudioBuffer | undefined {
  const inWindow = hitsInWindow(hits, t0, t1);
  if (inWindow.length === 0) return undefined;
  const rate = buffer.sampleRate;
  const original = bufferChannels(buffer);
  // The bleed removal reads and writes only the hit windows, so it can run on a copy of just those
  // windows, made in the output itself: no block-long scratch copy. Outside the windows the
  // difference is 0 by construction.
  const part = createBuffer(buffer.numberOfChannels, buffer.length, rate);
  const cleaned = bufferChannels(part);
  const windows = mergeWindows(inWindow.map((hit) => kickBleedWindow(hit, rate, buffer.length)));
  original.forEach((o, c) => {
    for (const [j0, j1] of windows) cleaned[c]!.set(o.subarray(j0, j1), j0);
  });
  removeKickBleed(cleaned, rate, inWindow);
  original.forEach((o, c) => {
    const p = cleaned[c]!;
    for (const [j0, j1] of windows) {
      for (let k = j0; k < j1; k++) p[k] = o[k]! - p[k]!;
    }
  });
  return part;
}

/** The full song through a low shelf (190 Hz, -24 dB), rendered offline. */
export async function renderLowShelf(
  buffer: AudioBuffer,
  createContext: (channels: number, length: number, rate: number) => OfflineAudioContext = (c, l, r) =>
    new OfflineAudioContext(c, l, r),
): Promise<AudioBuffer> {
  const context = createContext(buffer.numberOfChannels, buffer.length, buffer.sampleRate);
  const source = context.createBufferSource();
  source.buffer = buffer;
  const shelf = context.createBiquadFilter();
  shelf.type = 'lowshelf';
  shelf.frequency.value = lowShelfHz;
  shelf.gain.value = lowShelfGainDb;
  source.connect(shelf);
  shelf.connect(context.destination);
  source.start(0);
  return context.startRendering();
}

/** The template kick at the pattern hits inside [t0, t1], on silence; nothing without such hits. */
export function templateKicks(
  full: AudioBuffer,
  kick: KickInfo,
  t0: number,
  t1: number,
  createBuffer: BufferFactory,
): AudioBuffer | undefined {
  const pattern = kick.pattern;
  if (!pattern) return undefined;
  const a = roundHalfUp(t0 * pattern.sampleRate);
  const b = roundHalfUp(t1 * pattern.sampleRate);
  const hits = pattern.hits.filter((h) => h.index >= a && h.index < b).map((h) => ({ ...h, index: h.index - a }));
  if (hits.length === 0) return undefined;
  const out = createBuffer(full.numberOfChannels, full.length, full.sampleRate);
  addKickTemplate(bufferChannels(out), full.sampleRate, { ...pattern, hits }, kick.calibration);
  return out;
}

/**
 * The kick share that goes with a low-shelved backing: the template kick when the track has a
 * pattern, else the low end the shelf took away, inside the hit windows only.
 */
export function restoreKickRegions(
  full: AudioBuffer,
  reduced: AudioBuffer,
  kick: KickInfo,
  t0: number,
  t1: number,
  createBuffer: BufferFactory,
): AudioBuffer | undefined {
  if (kick.pattern) return templateKicks(full, kick, t0, t1, createBuffer);
  const hits = hitsInWindow(kick.hits, t0, t1);
  if (hits.length === 0) return undefined;
  const shelved = bufferChannels(reduced);
  const out = copyBuffer(reduced, createBuffer);
  const restored = bufferChannels(out);
  replaceKickRegions(restored, bufferChannels(full), reduced.sampleRate, hits, 1);
  restored.forEach((r, c) => {
    const s = shelved[c]!;
    for (let k = 0; k < r.length; k++) r[k] = r[k]! - s[k]!;
  });
  return out;
}

/**
 * The backing without bass from the full song: the song minus the bass stem when they line up,
 * else the song through the low shelf with the kick's low end restored separately.
 */
export async function reducedVariants(
  sources: PlayerSources,
  full: AudioBuffer,
  bass: AudioBuffer | undefined,
  t0: number,
  t1: number,
  engine: VariantEngine,
): Promise<{ reduced: AudioBuffer; reducedKick?: AudioBuffer }> {
  const kick = sources.full?.kick ?? undefined;
  // Subtracting a stem at another rate would subtract the wrong samples (a guide synthesised at
  // 16 kHz against a song at the context's rate), leaving the bass in and adding noise.
  if (sources.subtract && bass && bass.sampleRate === full.sampleRate) {
    const reduced = copyBuffer(full, engine.createBuffer);
    subtractChannels(bufferChannels(reduced), bufferChannels(bass));
    const reducedKick = extractKickPart(reduced, kick?.hits ?? [], t0, t1, engine.createBuffer);
    return reducedKick ? { reduced, reducedKick } : { reduced };
  }
  const reduced = await engine.renderLowShelf(full);
  const reducedKick = kick ? restoreKickRegions(full, reduced, kick, t0, t1, engine.createBuffer) : undefined;
  return reducedKick ? { reduced, reducedKick } : { reduced };
}

/**
 * The variants of [start, end] seconds of the track, each cut to exactly that span so that
 * consecutive blocks join sample-exactly. Rejects when a read or an offline render fails.
 */
export async function buildBlockVariants(
  sources: PlayerSources,
  start: number,
  end: number,
  engine: VariantEngine,
): Promise<StemVariants> {
  const r0 = Math.max(0, start - marginSeconds);
  const r1 = end + marginSeconds;
  const read = (clip: ClipReader | undefined) => (clip ? clip.read(r0, r1) : Promise.resolve(undefined));
  const [readF, readS, readB, readK] = [read(sources.full?.clip), read(sources.separate?.clip), read(sources.bass), read(sources.kick)];
  const make = engine.createBuffer;
  // The reads decode on the engine's threads, the kick body on the worker and the low shelf on the
  // render thread: each piece of work starts as soon as its inputs are there, so the page's own
  // kick shaping runs while the other sources are still decoding.
  const withKickStem = sources.kick !== undefined;
  const kickPartOf = (buffer: AudioBuffer | undefined, hits: readonly KickHit[] | undefined) =>
    buffer && !withKickStem ? extractKickPart(buffer, hits ?? [], r0, r1, make) : undefined;
  const fullKick = readF.then((F) => kickPartOf(F, sources.full?.kick?.hits));
  const bassKick = readB.then((B) => B && extractKickPart(B, sources.bassKicks, r0, r1, make));
  const separateKick = readS.then((S) => kickPartOf(S, sources.separate?.kick?.hits));
  const kickBody = readK.then((K) => (K ? engine.requestKickBody(K) : undefined));
  const fromFull = sources.separate
    ? Promise.resolve(undefined)
    : Promise.all([readF, readB]).then(([F, B]) => (F ? reducedVariants(sources, F, B, r0, r1, engine) : undefined));
  const [F, S, B, K, fullKickPart, bassKickPart, separateKickPart, body, reducedFromFull] = await Promise.all([
    readF, readS, readB, readK, fullKick, bassKick, separateKick, kickBody, fromFull,
  ]);
  const built: StemVariants = {};
  if (F) {
    built.full = F;
    built.fullKick = K ?? fullKickPart;
  }
  if (B) {
    built.bass = B;
    built.bassKick = bassKickPart;
  }
  if (S) {
    built.reduced = S;
    built.reducedKick = K ?? separateKickPart;
  } else if (reducedFromFull) {
    built.reduced = reducedFromFull.reduced;
    built.reducedKick = reducedFromFull.reducedKick;
  }
  built.kickBody = body;

  // Each cut is a fresh buffer of the block's length that the engine zeroes before the copy: seven
  // of them took 30 to 50 ms of the page's thread in one go, so they give the page a turn between
  // them once a slice is spent.
  const variants: StemVariants = {};
  await inSlices(
    stemVariantNames.length,
    1,
    (i) => {
      const name = stemVariantNames[i]!;
      const buffer = built[name];
      const cut = buffer && cutBuffer(buffer, start - r0, end - r0, make);
      if (cut) variants[name] = cut;
    },
    engine.now,
  );
  return variants;
}

/** The engine of the page: buffers and offline renders from `context`, kick bodies from the worker client. */
export function pageVariantEngine(
  context: Pick<BaseAudioContext, 'createBuffer'>,
  requestKickBody: (buffer: AudioBuffer) => Promise<AudioBuffer | undefined>,
): VariantEngine {
  return {
    createBuffer: (channels, length, rate) => context.createBuffer(channels, length, rate),
    renderLowShelf: (buffer) => renderLowShelf(buffer),
    requestKickBody,
  };
}

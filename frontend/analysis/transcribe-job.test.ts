import { describe, expect, it } from 'vitest';
import { handleTranscribeRequest } from './transcribe-job';
import type { BassJobResult, InspectResult } from './transcribe-messages';
import { kickSound, placeAt, pluck, repeated, silence } from '../testing/test-signals';

const rate = 8000;
const hz = (midi: number) => 440 * 2 ** ((midi - 69) / 12);

function bassTrack(): Float32Array {
  const x = silence(6, rate);
  [33, 36, 38, 40, 43, 40, 38, 36, 33, 31, 33].forEach((m, i) => placeAt(x, pluck(hz(m), 0.45, rate, { decay: 0.5 }), 0.3 + 0.5 * i, rate));
  return x;
}

describe('handleTranscribeRequest', () => {
  it('answers a bass job with notes, kicks, analysis and tempo', () => {
    const { reply, transfer } = handleTranscribeRequest({ id: 3, job: { channels: [bassTrack()], sampleRate: rate } });
    expect(reply.id).toBe(3);
    const result = (reply as { result: BassJobResult }).result;
    expect(result.notes.map((n) => n.midi)).toEqual([33, 36, 38, 40, 43, 40, 38, 36, 33, 31, 33]);
    expect(result.kicks).toEqual([]);
    expect(result.analysis.source).toBe('stem');
    expect(result.analysis.suggestedMaxMidi).toBe(45);
    expect(result.bpm).toBe(120);
    expect(transfer).toEqual([]);
  });

  it.each([
    { source: 'dsp', ceiling: 55 },
    { source: 'stem', ceiling: 64 },
  ] as const)('answers a silent $source track with no notes and the default ceiling $ceiling', ({ source, ceiling }) => {
    const { reply } = handleTranscribeRequest({ id: 6, job: { channels: [silence(5, rate), silence(5, rate)], sampleRate: rate, source } });
    const result = (reply as { result: BassJobResult }).result;
    expect(result.notes).toEqual([]);
    expect(result.analysis).toMatchObject({ candidates: [], rmsRef: -120, lowRef: -120, coreRef: -120, suggestedMaxMidi: ceiling });
    expect(result).not.toHaveProperty('bpm');
  });

  it('drops a kick thump from a bass track and keeps the notes around it', () => {
    const x = bassTrack();
    const kicked = placeAt(placeAt(silence(8, rate), x, 0, rate), kickSound(rate), 6.5, rate);
    const { reply } = handleTranscribeRequest({ id: 1, job: { channels: [kicked], sampleRate: rate, source: 'dsp' } });
    const result = (reply as { result: BassJobResult }).result;
    expect(result.kicks).toEqual([{ start: 6.5, end: expect.closeTo(6.64, 9) }]);
    expect(result.analysis.candidates.some((c) => c.start >= 6.4 && c.start < 6.7)).toBe(false);
    expect(result.notes.length).toBeGreaterThan(8);
  });

  it('zeroes samples that are not finite before the analysis', () => {
    const clean = bassTrack();
    const dirty = Float32Array.from(clean);
    dirty[100] = NaN;
    dirty[20000] = Infinity;
    clean[100] = 0;
    clean[20000] = 0;
    const a = handleTranscribeRequest({ id: 1, job: { channels: [clean], sampleRate: rate } }).reply;
    const b = handleTranscribeRequest({ id: 1, job: { channels: [dirty], sampleRate: rate } }).reply;
    expect(b).toEqual(a);
    expect(JSON.stringify(b)).not.toMatch(/null|NaN/);
  });

  it('answers an inspect job with peaks with the kick, moved peaks and tempo', () => {
    const song = repeated(kickSound(rate), 20, rate, 0.5, 0.25);
    const { reply, transfer } = handleTranscribeRequest({ id: 7, job: { channels: [song, song], sampleRate: rate, inspectKick: true, peakBins: 512 } });
    const result = (reply as { result: InspectResult }).result;
    expect(result.kick?.hits).toHaveLength(40);
    expect(result.bassPeaks).toHaveLength(512);
    expect(result.bpm).toBe(120);
    expect(transfer).toEqual([result.bassPeaks.buffer]);
  });

  it('answers an inspect job without peaks with the KickInfo alone, or null', () => {
    const song = repeated(kickSound(rate), 5, rate, 0.5, 0.25);
    const info = handleTranscribeRequest({ id: 2, job: { channels: [song], sampleRate: rate, inspectKick: true } }).reply;
    expect(info).toMatchObject({ id: 2, result: { hits: expect.any(Array), calibration: expect.any(Number) } });
    const none = handleTranscribeRequest({ id: 4, job: { channels: [silence(5, rate)], sampleRate: rate, inspectKick: true } }).reply;
    expect(none).toEqual({ id: 4, result: null });
  });

  it.each([
    { name: 'without channels', message: { id: 5, job: { sampleRate: rate } } },
    { name: 'with three channels', message: { id: 5, job: { channels: [silence(1, rate), silence(1, rate), silence(1, rate)], sampleRate: rate } } },
    { name: 'with channels of unequal length', message: { id: 5, job: { channels: [silence(1, rate), silence(2, rate)], sampleRate: rate } } },
    { name: 'with plain number arrays', message: { id: 5, job: { channels: [[0, 0, 0]], sampleRate: rate } } },
    { name: 'without a sample rate', message: { id: 5, job: { channels: [silence(1, rate)] } } },
    { name: 'with an unknown source', message: { id: 5, job: { channels: [silence(1, rate)], sampleRate: rate, source: 'mp3' } } },
    { name: 'with bad kick channels', message: { id: 5, job: { channels: [silence(1, rate)], sampleRate: rate, kickChannels: [[1]] } } },
    { name: 'with zero peak bins', message: { id: 5, job: { channels: [silence(1, rate)], sampleRate: rate, inspectKick: true, peakBins: 0 } } },
    { name: 'without a job', message: { id: 5 } },
  ])('answers a job $name with the id alone', ({ message }) => {
    expect(handleTranscribeRequest(message)).toEqual({ reply: { id: 5 }, transfer: [] });
  });

  it('answers a request without a usable id with no result', () => {
    expect(handleTranscribeRequest(null).reply).toEqual({ id: 0 });
    expect(handleTranscribeRequest({ id: -1, job: { channels: [silence(1, rate)], sampleRate: rate } }).reply).toEqual({ id: -1 });
  });

  it('takes empty kick channels for no kick stem', () => {
    const { reply } = handleTranscribeRequest({ id: 9, job: { channels: [bassTrack()], sampleRate: rate, kickChannels: [] } });
    expect((reply as { result: BassJobResult }).result.analysis).not.toHaveProperty('kickRef');
  });
});

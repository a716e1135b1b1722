// A studio started on the page's markup with fakes for everything outside the page: the player,
// the transcription worker, the MIDI reader, the host's open and save dialogs, the song decoder,
// the separation engine, the timers and the animation frames.
import { vi } from 'vitest';
import type { BassTrackResult, TrackResult } from '../analysis/transcription-client';
import type { MidiBassline } from '../import/midi-bassline';
import type { ImportRole } from '../project/host-files';
import { startStudio, type StudioServices } from '../studio/start-studio';
import type { Studio } from '../studio/studio';
import { FakeAudioBuffer } from './fake-audio';
import { FakeStudioPlayer } from './fake-studio-player';
import { mountPage } from './studio-test-page';

export interface TestStudio {
  studio: Studio;
  player: FakeStudioPlayer;
  services: StudioServices;
  /** Runs the animation frames requested so far. */
  runFrames(): number;
  pendingFrames(): number;
}

export function trackResult(name: string, duration: number, bpm?: number): TrackResult {
  const bins = Math.max(1024, Math.ceil(duration * 400));
  const result: TrackResult = {
    file: new File([new Uint8Array(8)], name),
    duration,
    peaks: new Float32Array(bins),
    bassPeaks: new Float32Array(bins),
    kick: null,
  };
  if (bpm !== undefined) result.bpm = bpm;
  return result;
}

export function bassResult(duration: number, notes: BassTrackResult['notes'], kicks: BassTrackResult['kicks'] = []): BassTrackResult {
  return {
    notes,
    kicks,
    duration,
    analysis: { version: 1, source: 'stem', candidates: [], rmsRef: -20, lowRef: -20, coreRef: -20, suggestedMaxMidi: 52 },
  };
}

/** Services that replace the test's defaults; `flows` replaces only the flow services it names. */
export type TestStudioOverrides = Omit<Partial<StudioServices>, 'flows'> & { flows?: Partial<StudioServices['flows']> };

export function startTestStudio(overrides: TestStudioOverrides = {}, player = new FakeStudioPlayer()): TestStudio {
  const { flows, ...rest } = overrides;
  mountPage();
  let frames: (() => void)[] = [];
  const services: StudioServices = {
    doc: document,
    // A window of its own per studio, so that drops and releases reach only this one.
    win: Object.assign(new EventTarget(), { confirm: vi.fn(() => true) }) as unknown as StudioServices['win'],
    player: player.asPlayer(),
    createBuffer: (channels, length, rate) => new FakeAudioBuffer(channels, length, rate) as unknown as AudioBuffer,
    transcription: {
      analyseBassTrack: vi.fn(async (): Promise<BassTrackResult> => bassResult(4, [])),
      analyseTrack: vi.fn(async (file: File): Promise<TrackResult> => trackResult(file.name, 10)),
    },
    importMidi: vi.fn(async (): Promise<MidiBassline> => ({ notes: [], duration: 1 })),
    pickFile: vi.fn(async (_role: ImportRole): Promise<File | null> => null),
    storage: null,
    setSeparationMode: vi.fn(),
    setSeparationBusy: vi.fn(),
    clearTimer: vi.fn(),
    // No capture: the input reports it when asked to open.
    input: { mediaDevices: undefined, createContext: undefined, indexedDB: undefined, randomUUID: undefined },
    flows: {
      settings: { effectiveSeparationMode: () => 'dsp', separationModel: () => 'htdemucs' },
      decode: vi.fn(async () => {
        throw new Error('no decoding in this test');
      }),
      createEngine: () => ({ separate: vi.fn(async () => Promise.reject(new Error('no separation in this test'))) }),
      saveProjectFile: vi.fn(async () => null),
      setTimer: vi.fn(() => 0),
      ...flows,
    },
    now: () => 0,
    requestFrame: (callback) => frames.push(callback),
    cancelFrame: (handle) => {
      frames[handle - 1] = () => {};
    },
    pixelRatio: () => 1,
    ...rest,
  };
  const studio = startStudio(services);
  return {
    studio,
    player,
    services,
    runFrames() {
      const due = frames;
      frames = [];
      for (const frame of due) frame();
      return due.length;
    },
    pendingFrames: () => frames.length,
  };
}

// Small fakes of the studio controller for the separation and project flows' tests: a real
// session record, a player that only tells its position, and operations that record their calls
// and change the session the way the controller's do.
import type { ClipReader } from '../playback/clip-reader';
import type { Note } from '../model/bass-model';
import { createSessionState, type GuideTrack, type TrackAnalysis } from '../studio/session-state';
import type { Studio } from '../studio/studio';
import type { TrackFiles } from '../studio/track-files';

export function fakeTrack(name: string, duration: number, extra: Partial<TrackAnalysis> = {}): TrackAnalysis {
  return {
    file: new File([new Uint8Array(8)], name, { type: 'audio/wav' }),
    duration,
    peaks: new Float32Array(4),
    bassPeaks: new Float32Array(4),
    kick: null,
    ...extra,
  };
}

export function fakeGuide(notes: Note[], duration: number, extra: Partial<GuideTrack> = {}): GuideTrack {
  return {
    notes,
    duration,
    clip: new Blob([new Uint8Array(8)], { type: 'audio/wav' }),
    kicks: [],
    synthesized: false,
    ...extra,
  };
}

export interface FakePlayer {
  paused: boolean;
  currentTime: number;
  clip(blob: Blob): Promise<ClipReader | undefined>;
}

type FlowOperations = TrackFiles &
  Pick<
    Studio,
    | 'startSession'
    | 'setBassKicks'
    | 'loadPlayer'
    | 'refreshActions'
    | 'refreshStrips'
    | 'installGuide'
    | 'installBacking'
    | 'setSongBpm'
    | 'applyBeatGrid'
    | 'seekTo'
  >;

export type FakeStudio = FlowOperations & {
  session: ReturnType<typeof createSessionState>;
  player: FakePlayer;
  /** Every operation called, by name, in order. */
  calls: string[];
};

/** A studio whose operations record their names; `overrides` replace any of them. */
export function fakeStudio(overrides: Partial<FlowOperations> = {}): FakeStudio {
  const session = createSessionState();
  const calls: string[] = [];
  const player: FakePlayer = {
    paused: true,
    currentTime: 0,
    clip: async () => ({ read: async () => ({}) as AudioBuffer }),
  };
  const operations: FlowOperations = {
    startSession(_name, notes, duration, demo) {
      session.notes = notes;
      session.duration = duration;
      session.demo = demo;
      session.projectName = '';
      session.grid = undefined;
    },
    setBassKicks(kicks = []) {
      session.bassKicks = kicks;
    },
    loadPlayer() {},
    refreshActions() {},
    refreshStrips() {},
    loadBassFile: async () => {
      throw new Error('no bass file expected');
    },
    analyseTrackFile: async (file) => fakeTrack(file.name, 1),
    installGuide(file, guide) {
      session.guide = guide;
      session.guideName = file.name;
      session.stem = guide.stem;
      session.notes = guide.notes;
    },
    installBacking(analysis) {
      session.backing = analysis;
      if (session.mix) {
        session.kick = undefined;
        session.mixer = { ...session.mixer, kickTrim: 0 };
      }
    },
    setSongBpm(bpm) {
      session.bpm = bpm;
    },
    applyBeatGrid(grid) {
      session.grid = grid;
      if (grid) session.bpm = Math.round((60 / grid.beatSeconds) * 10) / 10;
    },
    seekTo(t) {
      player.currentTime = t;
    },
  };
  const recorded = {} as Record<string, unknown>;
  for (const [name, body] of Object.entries({ ...operations, ...overrides })) {
    recorded[name] = (...args: unknown[]) => {
      calls.push(name);
      return (body as (...a: unknown[]) => unknown)(...args);
    };
  }
  return { ...(recorded as unknown as FlowOperations), session, player, calls };
}

// @vitest-environment happy-dom
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { SeparationOptions, SeparationResult } from '../separation/native-separation';
import { FakeAudioBuffer } from '../testing/fake-audio';
import { fakeGuide, fakeStudio, fakeTrack, type FakeStudio } from '../testing/flow-fakes';
import type { Note } from '../model/bass-model';
import { createSeparateBassFlow, type SeparationElements } from './separate-bass-flow';
import type { GuideTrack } from './session-state';
import { setLanguage } from '../text/text';

const notes: Note[] = [{ midi: 33, start: 0.5, end: 1 }];
const rate = 44_100;
const frames = 2 * rate;

function elements(): SeparationElements {
  document.body.innerHTML = `
    <button id="separate-bass"></button><button id="separation-fallback" hidden></button>
    <div id="separation-panel" hidden><span id="separation-stage"></span><span id="separation-percent">0%</span>
    <progress id="separation-progress" max="100" value="0"></progress></div>
    <p id="separation-status"></p><dialog id="files-panel"></dialog>`;
  const byId = <T extends HTMLElement>(id: string) => document.getElementById(id) as T;
  return {
    separateButton: byId('separate-bass'),
    fallbackButton: byId('separation-fallback'),
    panel: byId('separation-panel'),
    stage: byId('separation-stage'),
    percent: byId('separation-percent'),
    progress: byId('separation-progress'),
    status: byId('separation-status'),
    filesPanel: byId('files-panel'),
  };
}

function planes(): SeparationResult {
  // Each plane its own samples, so a stem written from the wrong one shows.
  const plane = (seed: number) => Float32Array.from({ length: frames }, (_, i) => (((i * seed) % 97) - 48) / 64);
  return {
    bassMono: plane(3),
    noBassLeft: plane(5),
    noBassRight: plane(7),
    kickMono: plane(11),
    sampleRate: rate,
    durationMs: 1,
    engineUsed: 'dsp',
  };
}

interface Harness {
  studio: FakeStudio;
  dom: SeparationElements;
  flow: ReturnType<typeof createSeparateBassFlow>;
  confirm: ReturnType<typeof vi.fn<(question: string) => boolean>>;
  /** Progress states seen: [bar value, percent text, stage text]. */
  shown: Array<[number, string, string]>;
  stems: File[];
  /** Runs inside the engine's `separate`, before it resolves. */
  duringSeparation: (options: SeparationOptions) => void | Promise<void>;
  separationFailure?: unknown;
  guide: GuideTrack;
  timers: Array<() => void>;
  delays: number[];
}

function harness(): Harness {
  const h = {} as Harness;
  h.shown = [];
  h.stems = [];
  h.timers = [];
  h.delays = [];
  h.duringSeparation = () => {};
  h.guide = fakeGuide(notes, 2, { analysis: { source: 'dsp' } as GuideTrack['analysis'] });
  h.dom = elements();
  const record = () =>
    h.shown.push([h.dom.progress.value, h.dom.percent.textContent ?? '', h.dom.stage.textContent ?? '']);
  h.studio = fakeStudio({
    loadBassFile: async (file, source, kickFile) => {
      record();
      h.stems.push(file, kickFile as File);
      expect(source).toBe('dsp');
      return h.guide;
    },
    analyseTrackFile: async (file) => {
      h.stems.push(file);
      // The analyses run beside the transcription and end after it.
      await new Promise((resolve) => setTimeout(resolve, 0));
      record();
      return fakeTrack(file.name, 2);
    },
  });
  h.studio.session.mix = fakeTrack('Song.mp3', 2);
  h.confirm = vi.fn((_question: string) => true);
  h.flow = createSeparateBassFlow(h.studio, h.dom, {
    settings: { effectiveSeparationMode: () => 'dsp', separationModel: () => 'htdemucs' },
    decode: async (_file, decodeRate) => {
      expect(decodeRate).toBe(rate);
      record();
      return new FakeAudioBuffer(2, frames, rate) as unknown as AudioBuffer;
    },
    createEngine: () => ({
      async separate(_buffer, options) {
        for (const p of [0, 5, 50.5, 92, 100]) {
          options.onProgress?.({ stage: 'dsp', percent: p });
          record();
        }
        await h.duringSeparation(options);
        options.signal?.throwIfAborted();
        if (h.separationFailure !== undefined) throw h.separationFailure;
        // Planes go where the flow asks, as the native client puts them.
        const result = planes();
        const keys = ['bassMono', 'noBassLeft', 'noBassRight', 'kickMono'] as const;
        keys.forEach((key, index) => {
          const given = options.planeStorage?.(index, frames);
          if (given) {
            given.set(result[key]);
            result[key] = given;
          }
        });
        return result;
      },
    }),
    confirm: h.confirm,
    setTimer: (callback, ms) => {
      // A turn of the page's loop to let started work run: not a timer the flow keeps.
      if (ms === 0) return setTimeout(callback, 0) as unknown as number;
      h.delays.push(ms);
      return h.timers.push(callback);
    },
    clearTimer: (id) => {
      h.timers[id - 1] = () => {};
    },
  });
  return h;
}

/** The session fields a refused or dropped run must leave alone. */
function snapshot(studio: FakeStudio) {
  const { mix, backing, kick, guide, guideName, notes, mixer, filesLoaded } = studio.session;
  return { mix, backing, kick, guide, guideName, notes, mixer: { ...mixer }, filesLoaded };
}

describe('runSeparation', () => {
  beforeEach(() => setLanguage('en'));

  it('installs the stems and the notes with the bass muted, showing each stage on one scale', async () => {
    const h = harness();
    h.studio.session.mixer = { ...h.studio.session.mixer, solo: 'backing', kickTrim: 6, bassTrim: -3 };
    await h.flow.runSeparation();

    expect(h.confirm).not.toHaveBeenCalled();
    const session = h.studio.session;
    expect(session.separation).toBeUndefined();
    expect(session.backing?.file.name).toBe('no_bass.wav');
    expect(session.kick?.file.name).toBe('kick.wav');
    expect(session.guideName).toBe('bass.wav');
    expect(session.notes).toBe(notes);
    expect(session.mixer).toEqual({
      backing: false,
      bass: true,
      input: true,
      backingReduced: true,
      kickMuted: false,
      kickTrim: 0,
      backingTrim: 0,
      bassTrim: -3,
      inputTrim: 0,
    });
    expect(h.studio.calls.slice(-3)).toEqual(['installGuide', 'loadPlayer', 'refreshStrips']);
    // Each stem goes to the worker as soon as it exists: the bass's transcription with the kick,
    // the kick's analysis, then the backing's analysis.
    expect(h.stems.map((f) => [f.name, f.type, f.size])).toEqual([
      ['bass.wav', 'audio/wav', 44 + 4 * frames],
      ['kick.wav', 'audio/wav', 44 + 4 * frames],
      ['kick.wav', 'audio/wav', 44 + 4 * frames],
      ['no_bass.wav', 'audio/wav', 44 + 8 * frames],
    ]);
    h.shown.push([h.dom.progress.value, h.dom.percent.textContent ?? '', h.dom.stage.textContent ?? '']);
    const stages = h.shown.map(([value, percent, stage]) => `${value} ${percent} ${stage}`);
    expect([...new Set(stages)]).toEqual([
      '0 0% Preparing song…',
      '0 0% Separating bass · DSP…',
      '5 5% Separating bass · DSP…',
      '48 48% Separating bass · DSP…',
      '88 88% Separating bass · DSP…',
      '96 96% Separating bass · DSP…',
      '97 97% Detecting notes…',
      '99 99% Loading backing and kick…',
      '100 100% Done',
    ]);
    expect(h.dom.panel.hidden).toBe(false);
    expect(h.dom.status.textContent).toBe('');
    h.timers[session.separationTimer - 1]();
    expect(h.dom.panel.hidden).toBe(true);
    expect(h.dom.status.textContent).toBe('Bass-free backing ready.');
    expect(h.dom.status.hasAttribute('data-error')).toBe(false);
    expect(h.timers).toHaveLength(1);
    expect(h.delays).toEqual([1600]);
  });

  it('asks before replacing a bass track or backing, and a declined question changes nothing', async () => {
    const h = harness();
    h.studio.session.guide = fakeGuide([], 2);
    h.confirm.mockReturnValue(false);
    h.dom.status.textContent = 'earlier';
    const before = snapshot(h.studio);
    await h.flow.runSeparation();
    expect(h.confirm).toHaveBeenCalledWith(
      'The result will replace the current Bass track, bass-free backing and any note edits. Continue?',
    );
    expect(snapshot(h.studio)).toEqual(before);
    expect(h.dom.panel.hidden).toBe(true);
    expect(h.dom.status.textContent).toBe('earlier');
    expect(h.studio.calls).toEqual([]);
  });

  it.each([
    ['a load began', (h: Harness) => void (h.studio.session.busy = true)],
    ['another song came in', (h: Harness) => void (h.studio.session.mix = fakeTrack('Other.mp3', 2))],
    ['another run began', (h: Harness) => void (h.studio.session.separation = new AbortController())],
  ])('does not start when %s while the question was open', async (_case, change) => {
    const h = harness();
    h.studio.session.backing = fakeTrack('backing.wav', 2);
    h.confirm.mockImplementation(() => {
      change(h);
      return true;
    });
    await h.flow.runSeparation();
    expect(h.confirm).toHaveBeenCalledOnce();
    expect(h.dom.panel.hidden).toBe(true);
    expect(h.stems).toEqual([]);
  });

  it('does nothing without a mix or while the button is disabled', async () => {
    const h = harness();
    h.dom.separateButton.disabled = true;
    await h.flow.runSeparation();
    h.dom.separateButton.disabled = false;
    h.studio.session.mix = undefined;
    await h.flow.runSeparation();
    expect(h.dom.panel.hidden).toBe(true);
    expect(h.studio.calls).toEqual([]);
  });

  it('cancelled mid-run says so without an error mark and leaves the session as it was', async () => {
    const h = harness();
    const before = snapshot(h.studio);
    h.duringSeparation = () => h.studio.session.separation?.abort();
    await h.flow.runSeparation();
    expect(h.dom.status.textContent).toBe('Separation cancelled.');
    expect(h.dom.status.hasAttribute('data-error')).toBe(false);
    expect(h.dom.panel.hidden).toBe(true);
    expect(snapshot(h.studio)).toEqual(before);
    expect(h.studio.session.separation).toBeUndefined();
    expect(h.studio.calls).toEqual(['refreshActions', 'refreshStrips']);
  });

  it('cancelled during the transcription installs nothing once the transcription ends', async () => {
    const h = harness();
    const before = snapshot(h.studio);
    h.studio.loadBassFile = async () => {
      h.studio.session.separation?.abort();
      return h.guide;
    };
    await h.flow.runSeparation();
    expect(h.dom.status.textContent).toBe('Separation cancelled.');
    expect(snapshot(h.studio)).toEqual(before);
  });

  it.each([
    [
      'overtaken by a reset',
      (h: Harness) => {
        h.studio.session.separation?.abort();
        h.studio.session.separation = undefined;
      },
    ],
    // The reset's abort comes too late for the engine to notice: the flow must still see it was replaced.
    ['replaced after its last abort check', (h: Harness) => void (h.studio.session.separation = undefined)],
    ['overtaken by a new mix', (h: Harness) => void (h.studio.session.mix = fakeTrack('Other.mp3', 2))],
  ])('%s, the run is dropped silently', async (_case, overtake) => {
    const h = harness();
    h.dom.status.textContent = 'kept';
    let before: ReturnType<typeof snapshot> | undefined;
    h.duringSeparation = () => {
      overtake(h);
      before = snapshot(h.studio);
    };
    await h.flow.runSeparation();
    expect(snapshot(h.studio)).toEqual(before);
    expect(h.dom.status.textContent).toBe('');
    expect(h.dom.status.hasAttribute('data-error')).toBe(false);
    expect(h.timers).toEqual([]);
    expect(h.studio.calls).not.toContain('installGuide');
  });

  it.each([
    [new Error('Invalid DSP output'), 'Invalid DSP output'],
    ['Not enough memory for input', 'Separation failed.'],
  ])('a failure %j shows %j as an error', async (failure, shown) => {
    const h = harness();
    h.separationFailure = failure;
    await h.flow.runSeparation();
    expect(h.dom.status.textContent).toBe(shown);
    expect(h.dom.status.hasAttribute('data-error')).toBe(true);
    expect(h.dom.panel.hidden).toBe(true);
    expect(h.dom.fallbackButton.hidden).toBe(true);
    expect(h.studio.session.separation).toBeUndefined();
  });

  it('an analysis failing while the bass is transcribed shows its message and installs nothing', async () => {
    const h = harness();
    const before = snapshot(h.studio);
    h.studio.analyseTrackFile = async () => {
      throw new Error('Could not decode this file. Try exporting it as PCM WAV.');
    };
    await h.flow.runSeparation();
    expect(h.dom.status.textContent).toBe('Could not decode this file. Try exporting it as PCM WAV.');
    expect(h.dom.status.hasAttribute('data-error')).toBe(true);
    expect(snapshot(h.studio)).toEqual(before);
  });

  it('a new run cancels the ready text of the one before', async () => {
    const h = harness();
    await h.flow.runSeparation();
    await h.flow.runSeparation();
    expect(h.timers).toHaveLength(2);
    h.timers[0]();
    expect(h.dom.status.textContent).toBe('');
  });
});

describe('acceptSeparation', () => {
  beforeEach(() => setLanguage('en'));

  const mix = () => fakeTrack('Song.mp3', 100);

  it.each([
    ['backing 0.13 s off the mix', 100.13, 100.13, notes, 'The separated tracks do not match the length of the mix.'],
    ['bass 0.003 s off the backing', 100, 100.003, notes, 'The separated tracks do not match the length of the mix.'],
    ['notes past the mix', 100, 100, [{ midi: 33, start: 99, end: 100.003 }], 'Notes extend past the end of the full song.'],
  ])('with %s throws and changes nothing', (_case, backingSeconds, bassSeconds, bassNotes, message) => {
    const h = harness();
    const song = mix();
    h.studio.session.mix = song;
    h.studio.session.backing = fakeTrack('old.wav', 100);
    const before = snapshot(h.studio);
    expect(() =>
      h.flow.acceptSeparation(
        new File([], 'bass.wav'),
        fakeGuide(bassNotes, bassSeconds),
        fakeTrack('no_bass.wav', backingSeconds),
        fakeTrack('kick.wav', 100),
        song,
      ),
    ).toThrow(message);
    expect(snapshot(h.studio)).toEqual(before);
    expect(h.studio.calls.filter((c) => c !== 'checkNotesFit')).toEqual([]);
  });

  it('accepts stems within the tolerances and keeps the view unless nothing was there to lose', () => {
    const cases: Array<[boolean, number, Note[], boolean]> = [
      [true, 0, [], true],
      [false, 0, [], false],
      [true, 3, [], false],
      [true, 0, notes, false],
    ];
    for (const [paused, time, before, resetView] of cases) {
      const h = harness();
      const song = mix();
      Object.assign(h.studio.session, { mix: song, notes: before });
      Object.assign(h.studio.player, { paused, currentTime: time });
      const install = vi.spyOn(h.studio, 'installGuide');
      h.dom.filesPanel.open = true;
      h.flow.acceptSeparation(
        new File([], 'bass.wav'),
        fakeGuide(notes, 100.1),
        fakeTrack('no_bass.wav', 100.1),
        fakeTrack('kick.wav', 100),
        song,
      );
      expect(install.mock.calls[0][2]).toBe(resetView);
      expect(h.studio.session.filesLoaded).toBe(true);
    }
  });

  it('keeps the kick muted for a guide analysed as anything but the separation', () => {
    const h = harness();
    const song = mix();
    h.studio.session.mix = song;
    const stemGuide = fakeGuide(notes, 100, { analysis: { source: 'stem' } as GuideTrack['analysis'] });
    h.flow.acceptSeparation(new File([], 'bass.wav'), stemGuide, fakeTrack('no_bass.wav', 100), fakeTrack('kick.wav', 100), song);
    expect(h.studio.session.mixer.kickMuted).toBe(true);
  });
});

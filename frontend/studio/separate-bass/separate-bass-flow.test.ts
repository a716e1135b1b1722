// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { Note } from '../../model/bass-model';
import { planeFrames as frames } from '../../testing/separation-planes';
import {
  separatedNotes as notes,
  startSeparationStudio,
  type SeparationTestOptions,
  type SeparationTestStudio,
} from '../../testing/separation-test-studio';
import { sessionSnapshots, type SessionSnapshot } from '../../testing/session-snapshot';
import { setLanguage } from '../../text/text';
import type { SessionState } from '../session/session-state';

beforeEach(() => setLanguage('en'));
afterEach(() => {
  document.body.innerHTML = '';
});

const snapshots = new WeakMap<SeparationTestStudio, (session: SessionState) => SessionSnapshot>();

/** What a refused or dropped run must leave alone: the session, and the player's tracks. */
function snapshot(h: SeparationTestStudio): SessionSnapshot {
  let of = snapshots.get(h);
  if (!of) snapshots.set(h, (of = sessionSnapshots()));
  return { ...of(h.studio.session), playerLoads: h.player.loads.length };
}

/** Adds a track of `role` to the loaded song, then forgets what its load recorded. */
async function addTrack(h: SeparationTestStudio, name: string, role: 'file' | 'backing-file'): Promise<void> {
  await h.studio.importFile(new File([new Uint8Array(44)], name, { type: 'audio/wav' }), role);
  if (h.studio.session.busy || (role === 'file' ? h.studio.session.guideName : h.studio.session.backing?.file.name) !== name) {
    throw new Error(`${name} did not load`);
  }
  h.stems.length = 0;
  h.shown.length = 0;
}

/** The separate button and its cancel as the toolbar shows them. */
function separationButtons(h: SeparationTestStudio) {
  const separate = h.$('separate-bass') as HTMLButtonElement;
  return { separateShown: !separate.hidden, separateEnabled: !separate.disabled, cancelShown: !h.$('cancel-separation').hidden };
}

const idle = { separateShown: true, separateEnabled: true, cancelShown: false };

describe('Separate bass', () => {
  it('installs the stems and the notes with the bass muted, showing each stage on one scale', async () => {
    const h = await startSeparationStudio();
    const session = h.studio.session;
    session.mixer = { ...session.mixer, solo: 'backing', kickTrim: 6, bassTrim: -3 };
    const loads = h.player.loads.length;
    let during: ReturnType<typeof separationButtons> | undefined;
    h.duringSeparation = () => void (during = separationButtons(h));
    await h.studio.runSeparation();

    expect(h.confirm).not.toHaveBeenCalled();
    expect(during).toEqual({ separateShown: false, separateEnabled: false, cancelShown: true });
    expect(separationButtons(h)).toEqual(idle);
    expect(session.separation).toBeUndefined();
    expect(session.backing?.file.name).toBe('no_bass.wav');
    expect(session.kick?.file.name).toBe('kick.wav');
    expect(session.guideName).toBe('bass.wav');
    expect(session.notes).toEqual(notes);
    expect(h.$('import-status').textContent).toBe('Bass notes ready.');
    const mixer = {
      backing: false,
      bass: true,
      input: true,
      backingReduced: true,
      kickMuted: false,
      kickTrim: 0,
      backingTrim: 0,
      bassTrim: -3,
      inputTrim: 0,
    };
    expect(session.mixer).toEqual(mixer);
    // The player gets the song, the backing, the bass and the kick in one load, and the new mix.
    expect(h.player.loads).toHaveLength(loads + 1);
    const { sources } = h.player.loads.at(-1)!;
    expect(sources.full?.clip).toBe(session.mix?.playClip);
    expect(sources.separate?.clip).toBe(session.backing?.playClip);
    expect(sources.bass).toBe(session.guide?.playClip);
    expect(sources.kick).toBe(session.kick?.playClip);
    expect(sources.subtract).toBe(true);
    expect(h.player.mixes.at(-1)!.state).toEqual(mixer);
    // Each stem goes to the worker as soon as it exists: the bass's transcription with the kick,
    // the kick's analysis, then the backing's analysis.
    expect(h.sources).toEqual(['dsp']);
    expect(h.stems.map((f) => [f.name, f.type, f.size])).toEqual([
      ['bass.wav', 'audio/wav', 44 + 4 * frames],
      ['kick.wav', 'audio/wav', 44 + 4 * frames],
      ['kick.wav', 'audio/wav', 44 + 4 * frames],
      ['no_bass.wav', 'audio/wav', 44 + 8 * frames],
    ]);

    h.record();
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
    const status = h.$('separation-status');
    expect(h.$('separation-panel').hidden).toBe(false);
    expect(status.textContent).toBe('');
    expect(h.timers.delays).toEqual([1600]);
    expect(h.timers.fire()).toBe(1);
    expect(h.$('separation-panel').hidden).toBe(true);
    expect(status.textContent).toBe('Bass-free backing ready.');
    expect(status.hasAttribute('data-error')).toBe(false);
  });

  it.each([
    ['a bass track', 'line.wav', 'file'],
    ['a backing', 'backing.wav', 'backing-file'],
  ] as const)('asks before replacing %s, and a declined question changes nothing', async (_case, name, role) => {
    const h = await startSeparationStudio();
    await addTrack(h, name, role);
    h.confirm.mockReturnValue(false);
    h.$('separation-status').textContent = 'earlier';
    const before = snapshot(h);
    await h.studio.runSeparation();
    expect(h.confirm).toHaveBeenCalledWith(
      'The result will replace the current Bass track, bass-free backing and any note edits. Continue?',
    );
    expect(snapshot(h)).toEqual(before);
    expect(h.decoded).toEqual([]);
    expect(h.$('separation-panel').hidden).toBe(true);
    expect(h.$('separation-status').textContent).toBe('earlier');
    expect(separationButtons(h)).toEqual(idle);
  });

  it.each<[string, (h: SeparationTestStudio) => Promise<void> | void]>([
    ['a load began', (h) => h.studio.importFile(new File([new Uint8Array(44)], 'next.wav'), 'backing-file')],
    ['another song came in', (h) => void (h.studio.session.mix = { ...h.studio.session.mix!, file: new File([], 'Other.mp3') })],
    ['another run began', (h) => void (h.studio.session.separation = new AbortController())],
  ])('does not start when %s while the question was open', async (_case, change) => {
    const h = await startSeparationStudio();
    await addTrack(h, 'backing.wav', 'backing-file');
    let changed: Promise<void> | void = undefined;
    h.confirm.mockImplementation(() => {
      changed = change(h);
      return true;
    });
    await h.studio.runSeparation();
    await changed;
    expect(h.confirm).toHaveBeenCalledOnce();
    expect(h.decoded).toEqual([]);
    expect(h.$('separation-panel').hidden).toBe(true);
    expect(h.sources).toEqual([]);
  });

  it('does nothing while the button is disabled or without a full song', async () => {
    const h = await startSeparationStudio();
    (h.$('separate-bass') as HTMLButtonElement).disabled = true;
    await h.studio.runSeparation();
    h.$('reset').click();
    expect(h.studio.session.mix).toBeUndefined();
    expect((h.$('separate-bass') as HTMLButtonElement).disabled).toBe(true);
    (h.$('separate-bass') as HTMLButtonElement).disabled = false;
    const loads = h.player.loads.length;
    await h.studio.runSeparation();
    expect(h.decoded).toEqual([]);
    expect(h.$('separation-panel').hidden).toBe(true);
    expect(h.player.loads).toHaveLength(loads);
  });

  it.each<[string, (h: SeparationTestStudio) => void]>([
    ['while the engine runs', (h) => void (h.duringSeparation = () => h.$('cancel-separation').click())],
    // The cancel comes during the transcription; nothing is installed once it ends.
    ['during the transcription', (h) => void (h.duringTranscription = () => h.$('cancel-separation').click())],
  ])('cancelled %s says so without an error mark and leaves the session as it was', async (_case, arrange) => {
    const h = await startSeparationStudio();
    const before = snapshot(h);
    arrange(h);
    await h.studio.runSeparation();
    const status = h.$('separation-status');
    expect(status.textContent).toBe('Separation cancelled.');
    expect(status.hasAttribute('data-error')).toBe(false);
    expect(h.$('separation-panel').hidden).toBe(true);
    expect(snapshot(h)).toEqual(before);
    expect(h.studio.session.separation).toBeUndefined();
    expect(separationButtons(h)).toEqual(idle);
  });

  it.each<[string, (h: SeparationTestStudio) => void]>([
    ['overtaken by a reset', (h) => h.$('reset').click()],
    // A reset's abort may come too late for the engine to notice: the flow must still see it was replaced.
    ['replaced after its last abort check', (h) => void (h.studio.session.separation = undefined)],
    ['overtaken by a new mix', (h) => void (h.studio.session.mix = { ...h.studio.session.mix!, file: new File([], 'Other.mp3') })],
  ])('%s, the run is dropped silently', async (_case, overtake) => {
    const h = await startSeparationStudio();
    h.$('separation-status').textContent = 'kept';
    let before: ReturnType<typeof snapshot> | undefined;
    h.duringSeparation = () => {
      overtake(h);
      // The run itself ends, whatever overtook it.
      before = { ...snapshot(h), separation: undefined };
    };
    await h.studio.runSeparation();
    expect(snapshot(h)).toEqual(before);
    expect(h.$('separation-status').textContent).toBe('');
    expect(h.$('separation-status').hasAttribute('data-error')).toBe(false);
    expect(h.timers.delays).toEqual([]);
    expect(h.studio.session.guideName).not.toBe('bass.wav');
  });

  it('holds the player\'s reads of the new stems from its load until "Done" has had a turn to be drawn', async () => {
    const h = await startSeparationStudio();
    const loads = h.player.loads.length;
    const seen: string[] = [];
    const stage = () => h.$('separation-stage').textContent ?? '';
    const done = new MutationObserver(() => {
      if (stage() === 'Done') seen.push('Done shown');
    });
    done.observe(h.$('separation-stage'), { childList: true, characterData: true, subtree: true });
    const hold = h.player.holdReads.bind(h.player);
    h.player.holdReads = (until) => {
      hold(until);
      void until.then(() => seen.push(`released at ${stage()}`));
    };
    await h.studio.runSeparation();
    done.disconnect();
    // Held just before the stems' load, so the load's first read waits.
    expect(h.player.holds.map((held) => held.loadsBefore)).toEqual([loads]);
    expect(h.player.loads).toHaveLength(loads + 1);
    expect(seen).toEqual(['Done shown', 'released at Done']);
    expect(h.timers.delays).toEqual([1600]);
  });

  it("draws the main lane's waveform once while the stems are installed, the backing's at the notes' window", async () => {
    // Notes from 10 s on: the install moves the timeline's window to 8–16 s.
    const h = await startSeparationStudio({
      mixSeconds: 30,
      stemSeconds: { 'no_bass.wav': 30, 'kick.wav': 30 },
      bass: { notes: [{ midi: 33, start: 10, end: 11 }], duration: 30 },
    });
    const canvas = h.$('waveform') as HTMLCanvasElement;
    for (const lane of [canvas.parentElement!, h.$('overview-waveform').parentElement!]) {
      Object.defineProperty(lane, 'clientWidth', { value: 800, configurable: true });
      Object.defineProperty(lane, 'clientHeight', { value: 40, configurable: true });
    }
    const drawn: Array<ArrayLike<number> | null> = [];
    canvas.getContext = (() => ({ fillRect: () => {} })) as unknown as HTMLCanvasElement['getContext'];
    // Counted from the run on: the song's own waveform was drawn as it was loaded.
    const backingPeaks = () => h.studio.session.backing?.peaks ?? null;
    const mixPeaks = h.studio.session.mix!.peaks;
    h.duringSeparation = () => {
      canvas.toDataURL = () => {
        drawn.push(h.studio.session.backing ? backingPeaks() : mixPeaks);
        return `data:image/png;base64,${drawn.length}`;
      };
    };
    await h.studio.runSeparation();
    expect(h.studio.session.backing?.file.name).toBe('no_bass.wav');
    expect(drawn).toEqual([backingPeaks()]);
  });

  it('overtaken by a reset while its stems are being installed, leaves the player to the reset', async () => {
    const h = await startSeparationStudio();
    const importStatus = h.$('import-status');
    // The notes are installed in the first part of the install; the player is loaded in a later task.
    let loadsAfterReset = -1;
    const watch = new MutationObserver(() => {
      if (!importStatus.hasAttribute('data-ready')) return;
      watch.disconnect();
      h.$('reset').click();
      loadsAfterReset = h.player.loads.length;
    });
    watch.observe(importStatus, { attributes: true });
    await h.studio.runSeparation();
    const { session } = h.studio;
    expect([session.demo, session.mix, session.backing, session.separation]).toEqual([true, undefined, undefined, undefined]);
    expect(h.player.loads).toHaveLength(loadsAfterReset);
    const last = h.player.loads.at(-1)!;
    expect([last.sources.full, last.sources.separate, last.sources.kick]).toEqual([undefined, undefined, undefined]);
    expect(h.timers.delays).toEqual([]);
    expect(h.$('separation-panel').hidden).toBe(true);
    expect(h.$('separation-status').textContent).toBe('');
  });

  it.each([
    [new Error('Invalid DSP output'), 'Invalid DSP output'],
    ['Not enough memory for input', 'Separation failed.'],
  ])('a failure %j shows %j as an error', async (failure, shown) => {
    const h = await startSeparationStudio();
    const before = snapshot(h);
    h.separationFailure = failure;
    await h.studio.runSeparation();
    expect(h.$('separation-status').textContent).toBe(shown);
    expect(h.$('separation-status').hasAttribute('data-error')).toBe(true);
    expect(h.$('separation-panel').hidden).toBe(true);
    expect(h.$('separation-fallback').hidden).toBe(true);
    expect(h.studio.session.separation).toBeUndefined();
    expect(snapshot(h)).toEqual(before);
    expect(separationButtons(h)).toEqual(idle);
  });

  it('an analysis failing while the bass is transcribed shows its message and installs nothing', async () => {
    const h = await startSeparationStudio();
    const before = snapshot(h);
    h.analysisFailure = new Error('Could not decode this file. Try exporting it as PCM WAV.');
    await h.studio.runSeparation();
    expect(h.$('separation-status').textContent).toBe('Could not decode this file. Try exporting it as PCM WAV.');
    expect(h.$('separation-status').hasAttribute('data-error')).toBe(true);
    expect(snapshot(h)).toEqual(before);
  });

  it('a new run cancels the ready text of the one before', async () => {
    const h = await startSeparationStudio();
    await h.studio.runSeparation();
    await h.studio.runSeparation();
    expect(h.confirm).toHaveBeenCalledOnce();
    expect(h.timers.delays).toEqual([1600, 1600]);
    expect(h.timers.fireTimer(1)).toBe(false);
    expect(h.$('separation-status').textContent).toBe('');
    expect(h.$('separation-panel').hidden).toBe(false);
  });
});

describe('the separated stems against the song', () => {
  const song100: SeparationTestOptions = { mixSeconds: 100, stemSeconds: { 'old.wav': 100, 'kick.wav': 100 } };
  const past: Note[] = [{ midi: 33, start: 99, end: 100.003 }];

  it.each<[string, SeparationTestOptions['stemSeconds'], SeparationTestOptions['bass'], string]>([
    ['backing 0.13 s off the song', { 'no_bass.wav': 100.13 }, { duration: 100.13 }, 'The separated tracks do not match the length of the mix.'],
    ['bass 0.003 s off the backing', { 'no_bass.wav': 100 }, { duration: 100.003 }, 'The separated tracks do not match the length of the mix.'],
    [
      'notes past the song',
      { 'no_bass.wav': 100 },
      { duration: 100, notes: past },
      'Notes extend past the end of the full song. Check that the files are from the same project.',
    ],
  ])('with %s are refused and the session stays as it was', async (_case, stemSeconds, bass, message) => {
    const h = await startSeparationStudio({ ...song100, stemSeconds: { ...song100.stemSeconds, ...stemSeconds }, bass });
    await addTrack(h, 'old.wav', 'backing-file');
    const before = snapshot(h);
    await h.studio.runSeparation();
    expect(h.$('separation-status').textContent).toBe(message);
    expect(h.$('separation-status').hasAttribute('data-error')).toBe(true);
    expect(snapshot(h)).toEqual(before);
    expect(h.timers.delays).toEqual([]);
  });

  it.each<[string, (h: SeparationTestStudio) => Promise<void> | void, boolean]>([
    ['nothing was there to lose', () => {}, true],
    ['the song plays', (h) => h.$('play').click(), false],
    ['the song is at 3 s', (h) => h.studio.seekTo(3), false],
    ['the song had notes', (h) => addTrack(h, 'line.wav', 'file'), false],
  ])('accepts stems within the tolerances, and the view goes back to its start only when %s', async (_case, arrange, reset) => {
    const h = await startSeparationStudio({ mixSeconds: 100, stemSeconds: { 'no_bass.wav': 100.1, 'kick.wav': 100 }, bass: { duration: 100.1 } });
    await arrange(h);
    // The user zoomed out to 16 of the song's 100 seconds.
    h.$('zoom-out').click();
    h.runFrames();
    const overview = h.$('overview-window');
    expect(overview.style.width).toBe('16%');
    h.studio.openFilesPanel();
    await h.studio.runSeparation();
    h.runFrames();
    expect(h.studio.session.guideName).toBe('bass.wav');
    expect(overview.style.width).toBe(reset ? '8%' : '16%');
    // Loaded from the files dialog: it may close without asking.
    expect(h.studio.session.filesLoaded).toBe(true);
  });

  it.each([
    ['the separation', 'dsp', false],
    ['a bass stem', 'stem', true],
  ] as const)('keeps the kick in the backing muted unless the bass was analysed as %s', async (_case, source, muted) => {
    const h = await startSeparationStudio({ bass: { source } });
    await h.studio.runSeparation();
    expect(h.sources).toEqual(['dsp']);
    expect(h.studio.session.mixer.kickMuted).toBe(muted);
    expect(h.player.mixes.at(-1)!.state.kickMuted).toBe(muted);
  });
});

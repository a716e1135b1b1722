// @vitest-environment happy-dom
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { BassTrackResult, TrackResult } from '../../analysis/transcription-client';
import type { Note } from '../../model/bass-model';
import { deferred } from '../../testing/studio-test-page';
import { bassResult, startTestStudio, trackResult } from '../../testing/studio-test-services';
import { stemMatchesMix } from '../session/track-fit';

afterEach(() => {
  document.body.innerHTML = '';
});

const $ = (id: string) => document.getElementById(id)!;
const wav = (name: string) => new File([new Uint8Array(44)], name);
const line = (end: number): Note[] => [
  { midi: 33, start: 0.5, end: 1 },
  { midi: 36, start: 1.5, end },
];

/** A studio whose analyses the test answers by hand. */
function manualStudio() {
  const bass = deferred<BassTrackResult>();
  const track = deferred<TrackResult>();
  const test = startTestStudio({
    transcription: { analyseBassTrack: vi.fn(() => bass.promise), analyseTrack: vi.fn(() => track.promise) },
  });
  return { ...test, bass, track };
}

describe('importFile', () => {
  it('installs a bass WAV alone as a new session named after it', async () => {
    const test = startTestStudio();
    vi.mocked(test.services.transcription.analyseBassTrack).mockResolvedValue(bassResult(4, line(2), [{ start: 1, end: 1.05 }]));
    await test.studio.importFile(wav('groove.wav'), 'file');
    const { session } = test.studio;
    expect(session).toMatchObject({ demo: false, synthesized: false, guideName: 'groove.wav', duration: 4, busy: false });
    expect(session.notes).toEqual(line(2));
    expect(session.stem?.duration).toBe(4);
    expect(session.noteFilter?.settings).toBeDefined();
    expect($('source-name').textContent).toBe('groove.wav');
    expect($('import-status').textContent).toBe('Bass notes ready.');
    expect($('import-status').hasAttribute('data-ready')).toBe(true);
    expect($('kick-controls').hidden).toBe(false);
    expect($('kick-status').textContent).toBe('Kick hits detected (1). The transcription accounts for them.');
    expect(test.player.loads.at(-1)!.sources.bass).toBeDefined();
  });

  it('says so when a bass track has no notes', async () => {
    const test = startTestStudio();
    await test.studio.importFile(wav('quiet.wav'), 'file');
    expect($('import-status').textContent).toBe('No notes detected. You can enter them manually.');
    expect($('import-status').hasAttribute('data-ready')).toBe(false);
  });

  it('drops a bass analysis overtaken by a reset, without a word', async () => {
    const test = manualStudio();
    const loading = test.studio.importFile(wav('bass.wav'), 'file');
    expect(test.studio.session.busy).toBe(true);
    expect($('import-status').textContent).toBe('Reading the bass track…');
    test.studio.loadDemo();
    const loadsAfterReset = test.player.loads.length;
    test.bass.resolve(bassResult(4, line(2)));
    await loading;
    expect(test.studio.session).toMatchObject({ demo: true, busy: false, guideName: '' });
    expect($('import-status').textContent).toBe('');
    expect(test.player.loads).toHaveLength(loadsAfterReset);
  });

  it('leaves a load overtaken by a project open to the newer work, even its failure', async () => {
    const test = manualStudio();
    const loading = test.studio.importFile(wav('song.wav'), 'mix-file');
    // A project open takes the next generation and its own busy flag.
    test.studio.session.loadGeneration += 1;
    test.track.reject(new Error('Could not decode this file.'));
    await loading;
    expect(test.studio.session.mix).toBeUndefined();
    expect(test.studio.session.busy).toBe(true);
    expect($('import-status').textContent).toBe('Loading audio…');
    expect($('import-status').hasAttribute('data-error')).toBe(false);
  });

  it('does nothing while a load runs', async () => {
    const test = manualStudio();
    const first = test.studio.importFile(wav('a.wav'), 'mix-file');
    await test.studio.importFile(wav('b.wav'), 'mix-file');
    expect(test.services.transcription.analyseTrack).toHaveBeenCalledTimes(1);
    test.track.resolve(trackResult('a.wav', 10));
    await first;
    expect(test.studio.session.mix?.file.name).toBe('a.wav');
  });

  it('shows a failure in the current language and keeps the session', async () => {
    const test = startTestStudio();
    vi.mocked(test.services.transcription.analyseTrack).mockRejectedValueOnce(new Error('Choose a mono or stereo track.'));
    await test.studio.importFile(wav('six.wav'), 'mix-file');
    expect($('import-status').textContent).toBe('Choose a mono or stereo track.');
    expect($('import-status').hasAttribute('data-error')).toBe(true);
    expect(test.studio.session).toMatchObject({ demo: true, busy: false });
    vi.mocked(test.services.transcription.analyseTrack).mockRejectedValueOnce(new Error(''));
    await test.studio.importFile(wav('odd.wav'), 'mix-file');
    expect($('import-status').textContent).toBe('Could not load this file.');
  });

  it.each([
    ['a full song', 'mix-file', 'track'],
    ['a bass track', 'file', 'bass'],
  ] as const)('opens the player\'s reader of %s only once the analysis has taken it', async (_name, role, analysis) => {
    const test = manualStudio();
    const clip = vi.spyOn(test.player, 'clip');
    const refused = test.studio.importFile(wav('three.flac'), role);
    test[analysis].reject(new Error('Choose a mono or stereo track.'));
    await refused;
    expect(clip).not.toHaveBeenCalled();
    expect(test.studio.session).toMatchObject({ demo: true, busy: false });
    expect($('import-status').textContent).toBe('Choose a mono or stereo track.');

    const again = manualStudio();
    const opened = vi.spyOn(again.player, 'clip');
    const taken = again.studio.importFile(wav('song.wav'), role);
    await Promise.resolve();
    expect(opened).not.toHaveBeenCalled();
    if (analysis === 'track') again.track.resolve(trackResult('song.wav', 10));
    else again.bass.resolve(bassResult(10, line(2)));
    await taken;
    expect(opened).toHaveBeenCalledTimes(1);
  });

  it('reports in the files dialog while it is open', async () => {
    const test = startTestStudio();
    test.studio.openFilesPanel();
    const loading = test.studio.importFile(wav('song.wav'), 'mix-file');
    expect($('files-status').textContent).toBe('Loading audio…');
    await loading;
    expect($('files-status').textContent).toBe('');
    expect(test.studio.session.filesLoaded).toBe(true);
  });

  it('installs a full song as a new session with no notes and the song tempo', async () => {
    const test = startTestStudio();
    vi.mocked(test.services.transcription.analyseTrack).mockResolvedValueOnce(trackResult('song.wav', 12, 120));
    await test.studio.importFile(wav('song.wav'), 'mix-file');
    const { session } = test.studio;
    expect(session).toMatchObject({ demo: false, duration: 12, bpm: 120, notes: [], guideName: '' });
    expect(session.guide).toBeUndefined();
    expect($('import-status').textContent).toBe('Full song ready. Add a bass WAV or MIDI file to see guidance.');
    expect($('tempo-bpm').textContent).toBe('~120 BPM');
    expect(test.player.loads.at(-1)).toMatchObject({ length: 12, media: session.mix!.file });
    expect(($('save-project') as HTMLButtonElement).disabled).toBe(false);
    expect(($('separate-bass') as HTMLButtonElement).disabled).toBe(false);
  });

  it('installs a MIDI line as a synthesized guide', async () => {
    const test = startTestStudio();
    vi.mocked(test.services.importMidi).mockResolvedValueOnce({ notes: line(2.5), duration: 2.5, bpm: 96 });
    await test.studio.importFile(wav('line.MID'), 'file');
    const { session } = test.studio;
    expect(session).toMatchObject({ demo: false, synthesized: true, guideName: 'line.MID', duration: 2.5, bpm: 96 });
    expect(session.stem).toBeUndefined();
    expect(session.noteFilter).toBeUndefined();
    expect(session.guide?.clip.type).toBe('audio/wav');
    expect(test.services.transcription.analyseBassTrack).not.toHaveBeenCalled();
    expect($('import-status').textContent).toBe('Bass notes ready.');
    expect($('kick-controls').hidden).toBe(true);
  });
});

describe('a bass track under a full song', () => {
  it.each([
    ['ends 1.5 ms after the song: accepted', 10.0015, true],
    ['ends 2.5 ms after the song: refused', 10.0025, false],
  ])('%s', async (_name, end, accepted) => {
    const test = startTestStudio();
    await test.studio.importFile(wav('song.wav'), 'mix-file');
    vi.mocked(test.services.transcription.analyseBassTrack).mockResolvedValueOnce(bassResult(10, line(end)));
    await test.studio.importFile(wav('bass.wav'), 'file');
    const { session } = test.studio;
    expect(session.duration).toBe(10);
    if (accepted) {
      expect(session.notes).toEqual(line(end));
      expect(session.guideName).toBe('bass.wav');
      expect(stemMatchesMix(session)).toBe(true);
      expect(test.player.loads.at(-1)!.sources.subtract).toBe(true);
    } else {
      expect(session.notes).toEqual([]);
      expect(session.guide).toBeUndefined();
      expect($('import-status').textContent).toBe(
        'Notes extend past the end of the full song. Check that the files are from the same project.',
      );
      expect($('import-status').hasAttribute('data-error')).toBe(true);
    }
  });

  it('keeps the song going: same session, tempo kept, kick controls hidden', async () => {
    const test = startTestStudio();
    vi.mocked(test.services.transcription.analyseTrack).mockResolvedValueOnce(trackResult('song.wav', 10, 120));
    await test.studio.importFile(wav('song.wav'), 'mix-file');
    vi.mocked(test.services.transcription.analyseBassTrack).mockResolvedValueOnce({
      ...bassResult(10, line(2), [{ start: 1, end: 1.1 }]),
      bpm: 118,
    });
    await test.studio.importFile(wav('bass.wav'), 'file');
    expect(test.studio.session).toMatchObject({ bpm: 120, duration: 10, demo: false });
    expect($('source-name').textContent).toBe('song.wav');
    expect($('kick-controls').hidden).toBe(true);
  });
});

describe('a backing', () => {
  it.each([
    ['0.11 s longer than the mix: accepted', 10.11, true],
    ['0.13 s longer than the mix: refused', 10.13, false],
  ])('%s', async (_name, duration, accepted) => {
    const test = startTestStudio();
    await test.studio.importFile(wav('song.wav'), 'mix-file');
    vi.mocked(test.services.transcription.analyseBassTrack).mockResolvedValueOnce(bassResult(10, line(2)));
    await test.studio.importFile(wav('bass.wav'), 'file');
    test.studio.session.mixer = { ...test.studio.session.mixer, kickTrim: -6 };
    vi.mocked(test.services.transcription.analyseTrack).mockResolvedValueOnce(trackResult('backing.wav', duration));
    await test.studio.importFile(wav('backing.wav'), 'backing-file');
    const { session } = test.studio;
    expect(session.notes).toEqual(line(2));
    expect(session.guideName).toBe('bass.wav');
    if (accepted) {
      expect(session.backing?.file.name).toBe('backing.wav');
      expect(session.mixer.kickTrim).toBe(0);
      expect(test.player.loads.at(-1)!.sources.separate).toBeDefined();
      expect($('import-status').textContent).toBe('');
    } else {
      expect(session.backing).toBeUndefined();
      expect(session.mixer.kickTrim).toBe(-6);
      expect($('import-status').textContent).toBe('The backing must match the length of the loaded mix.');
    }
  });

  it('alone starts a new session and leaves no progress text behind', async () => {
    const test = startTestStudio();
    vi.mocked(test.services.transcription.analyseTrack).mockResolvedValueOnce(trackResult('backing.wav', 9, 100));
    await test.studio.importFile(wav('backing.wav'), 'backing-file');
    expect(test.studio.session).toMatchObject({ demo: false, duration: 9, bpm: 100 });
    expect($('source-name').textContent).toBe('backing.wav');
    expect($('import-status').textContent).toBe('');
  });

  it('hides the reduce-kick controls of a bass stem, which act only on a bass heard alone', async () => {
    const test = startTestStudio();
    await test.studio.importFile(wav('backing.wav'), 'backing-file');
    vi.mocked(test.services.transcription.analyseBassTrack).mockResolvedValueOnce(bassResult(10, line(2), [{ start: 1, end: 1.1 }]));
    await test.studio.importFile(wav('bass.wav'), 'file');
    expect(test.studio.session.guideName).toBe('bass.wav');
    expect($('kick-controls').hidden).toBe(true);
  });
});

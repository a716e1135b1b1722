// @vitest-environment happy-dom
import { afterEach, describe, expect, it } from 'vitest';
import { FakeStudioPlayer } from '../testing/fake-studio-player';
import { startTestStudio } from '../testing/studio-test-services';
import { setLanguage, startLanguage } from '../text/text';
import { createTooltips } from './layout/tooltips';

afterEach(() => {
  document.body.innerHTML = '';
});

describe('startStudio', () => {
  it('starts on the demo phrase with the transport ready', () => {
    const { studio, player } = startTestStudio();
    const $ = (id: string) => document.getElementById(id)!;
    expect(studio.session).toMatchObject({ demo: true, synthesized: true, duration: 8, bpm: 75, busy: false, loadGeneration: 1 });
    expect(studio.session.notes).toHaveLength(12);
    expect(studio.session.positions).toHaveLength(12);
    expect($('source-name').textContent).toBe('Demo phrase');
    expect($('source-details').textContent).toBe('12 notes · synth bass');
    expect($('duration').textContent).toBe('0:08');
    expect(player.loads).toHaveLength(1);
    expect(player.loads[0]!.length).toBe(8);
    expect(player.loads[0]!.sources.bass).toBeDefined();
    for (const id of ['seek', 'overview-seek', 'play', 'tracks-play', 'tracks-stop']) expect(($(id) as HTMLButtonElement).disabled).toBe(false);
    expect(($('save-project') as HTMLButtonElement).disabled).toBe(true);
  });
});

describe('start-up order', () => {
  it('builds the fretboard and the pitch list before the demo loads, and wires the page after it', () => {
    const seen: { pitches: number; fretboard: number; playWired: boolean }[] = [];
    const fake = new FakeStudioPlayer();
    fake.load = (sources, media, length) => {
      // A click now reaches Play only when the wiring (the last step) already ran.
      document.getElementById('play')!.click();
      seen.push({
        pitches: (document.getElementById('pitch') as HTMLSelectElement).options.length,
        fretboard: document.getElementById('fretboard')!.childElementCount,
        playWired: !fake.paused,
      });
      fake.loads.push({ sources, media: typeof media === 'function' ? media() : media, length });
    };
    const { player } = startTestStudio({}, fake);
    expect(player.loads).toHaveLength(1);
    expect(seen).toHaveLength(1);
    expect(seen[0]!.pitches).toBe(37);
    expect(seen[0]!.fretboard).toBeGreaterThan(0);
    expect(seen[0]!.playWired).toBe(false);
    const pitch = document.getElementById('pitch') as HTMLSelectElement;
    expect([pitch.options[0]!.value, pitch.options[0]!.text, pitch.options[36]!.text]).toEqual(['28', 'E1', 'E4']);
  });
});

describe('language switch', () => {
  afterEach(() => setLanguage('en'));

  it('re-renders the tempo, the note readouts and the play state in the new language', () => {
    const { studio } = startTestStudio();
    startLanguage(document, null);
    setLanguage('pl');
    const $ = (id: string) => document.getElementById(id)!;
    expect($('source-name').textContent).toBe('Fraza demo');
    expect($('source-details').textContent).toBe('12 nut · syntetyczny bas');
    expect($('play').getAttribute('aria-label')).toBe('Odtwórz');
    expect($('tempo-bpm').title).toBe('Tempo utworu: ~75 BPM · przy 100%: 75 BPM');
    expect($('kick-status').textContent).toBe('Nie wykryto stopy.');
    // Picked, not bound: only the language handler's refresh changes it.
    expect($('separate-bass').dataset.compact).toBe('Oddziel ↓');
    expect(studio.session.demo).toBe(true);
  });
});

describe('a new session', () => {
  it('empties the project status, text and hint, and no parked hint comes back', async () => {
    const { studio } = startTestStudio();
    const status = document.getElementById('project-status')!;
    const tooltips = createTooltips(document);
    status.textContent = 'Saved Song.velkor';
    status.title = 'Song.velkor';
    tooltips.setTooltips(false);
    studio.startSession('Bass.wav', [], 4, false);
    // The hint switch's watcher answers after the current task.
    await new Promise((resolve) => setTimeout(resolve, 0));
    tooltips.setTooltips(true);
    tooltips.dispose();
    expect(status.textContent).toBe('');
    expect(status.getAttribute('title') ?? '').toBe('');
  });
});

// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { MixerState } from '../../model/mixer-state';
import { createMixerControls, waveformTrack, withoutInputMonitor, type MixerControls } from './mixer-controls';
import { createSessionState, type SessionState, type TrackAnalysis } from '../session/session-state';
import { setLanguage } from '../../text/text';

const knob = (id: string) =>
  `<span class="kick-knob"><input id="${id}" type="range" min="-24" max="9" step="1" value="0" aria-label="${id}"></span>`;
const markup = `
  ${['backing', 'bass', 'input'].map((s) => `<div id="${s}-strip"><button id="${s}-solo"></button><button id="${s}-mute"></button></div>`).join('')}
  ${['kick-level', 'backing-gain', 'bass-gain', 'input-gain'].map(knob).join('')}
  <button id="bass-toggle"></button><button id="backing-kick"></button>
  <div id="kick-controls"><button id="kick-toggle" aria-pressed="false"></button><span id="kick-status"></span></div>
  <span id="mix-name"></span><span id="guide-name"></span><span id="backing-name"></span><p id="mix-status"></p>`;

function track(name: string, duration: number, kick: TrackAnalysis['kick'] = null): TrackAnalysis {
  return { file: new File([], name), duration, peaks: new Float32Array(4), bassPeaks: new Float32Array(4), kick };
}

const kickInfo = (levelDb: number, kickMidi?: number) => ({ levelDb, kickMidi }) as unknown as TrackAnalysis['kick'];

describe('mixer strips', () => {
  let session: SessionState;
  let strips: MixerControls;
  let mixes: [MixerState, boolean][];
  let monitor: [boolean, number][];
  let waveforms: unknown[];
  let actions: number;
  let monitorOpen: boolean;
  const $ = <T extends HTMLElement = HTMLButtonElement>(id: string) => document.getElementById(id) as T;

  beforeEach(() => {
    setLanguage('en');
    document.body.innerHTML = markup;
    session = createSessionState();
    mixes = [];
    monitor = [];
    waveforms = [];
    actions = 0;
    monitorOpen = false;
    strips = createMixerControls({
      studio: {
        session,
        player: { mix: (state, reduced) => mixes.push([{ ...state }, reduced]) },
        refreshActions: () => actions++,
        setMonitor: (audible, trim) => monitor.push([audible, trim]),
      },
      doc: document,
      timeline: { setWaveform: (peaks) => waveforms.push(peaks) },
      hasMonitor: () => monitorOpen,
    });
  });
  afterEach(() => strips.dispose());

  it('with only a bass track: backing controls off, exact removal, no file names', () => {
    session.guide = { notes: [], duration: 8, clip: new Blob(), kicks: [], synthesized: true };
    session.guideName = 'bass.wav';
    strips.refreshStrips();
    for (const id of ['backing-solo', 'backing-mute', 'bass-toggle', 'backing-kick', 'backing-gain']) expect($(id).hasAttribute('disabled')).toBe(true);
    expect($('bass-solo').hasAttribute('disabled')).toBe(false);
    expect($('bass-gain').hasAttribute('disabled')).toBe(false);
    expect($('kick-level').hasAttribute('disabled')).toBe(true);
    expect($('mix-status').textContent).toBe('Backing and bass can be auditioned separately.');
    expect($('bass-toggle').textContent).toBe('Mute bass');
    expect([$('mix-name').textContent, $('guide-name').textContent, $('backing-name').textContent]).toEqual(['No file', 'bass.wav', 'No file']);
    expect(waveforms).toEqual([null]);
    expect(actions).toBe(1);
  });

  it.each([
    [false, false, 'Reduce low end', 'Lows', 'EQ reduces the low end of the mix. To mute bass alone, add a backing or an aligned bass WAV.'],
    [false, true, 'Reduce low end', 'Lows', 'Low end of the mix reduced.'],
    [true, false, 'Mute bass', 'Bass ↓', 'Backing and bass can be auditioned separately.'],
    [true, true, 'Mute bass', 'Bass ↓', 'Bass removed from the backing.'],
  ])('a full song with an aligned stem %s, reduced %s: %s', (aligned, reduced, label, compact, status) => {
    session.mix = track('song.mp3', 60);
    if (aligned) session.stem = { file: new File([], 'bass.wav'), duration: 60.1 };
    session.mixer.backingReduced = reduced;
    strips.refreshStrips();
    expect($('bass-toggle').textContent).toBe(label);
    expect($('bass-toggle').getAttribute('data-compact')).toBe(compact);
    expect($('bass-toggle').title).toBe(label);
    expect($('bass-toggle').getAttribute('aria-label')).toBe(label);
    expect($('bass-toggle').getAttribute('aria-pressed')).toBe(String(reduced));
    expect($('mix-status').textContent).toBe(status);
  });

  it('follows a language switch through its bound texts', () => {
    session.mix = track('song.mp3', 60);
    strips.refreshStrips();
    setLanguage('pl');
    expect($('bass-toggle').textContent).toBe('Wytłum dół');
    expect($('mix-status').textContent).toBe('Korektor wytłumi dół miksu. Aby wyciszyć sam bas, dodaj podkład lub zgodny WAV z basem.');
    expect($('backing-kick').textContent).toBe('Stopa ×');
  });

  it('flips the backing kick and the bass removal, and the mix is heard at once', () => {
    session.mix = track('song.mp3', 60, kickInfo(-12, 36));
    session.backing = track('backing.wav', 60);
    strips.refreshStrips();
    expect($('backing-kick').title).toBe('Enable kick in backing (kick pitch: ~C2)');
    $('backing-kick').click();
    expect(session.mixer.kickMuted).toBe(false);
    expect($('backing-kick').textContent).toBe('Kick ✓');
    expect($('backing-kick').getAttribute('aria-pressed')).toBe('true');
    expect($('backing-kick').getAttribute('aria-label')).toBe('Disable kick in backing');
    $('bass-toggle').click();
    expect(session.mixer.backingReduced).toBe(true);
    expect(mixes.map(([m]) => [m.kickMuted, m.backingReduced])).toEqual([
      [false, false],
      [false, true],
    ]);
    expect(waveformTrack(session, session.mixer)).toBe(session.backing);
    expect(waveforms.at(-1)).toBe(session.backing.peaks);
    expect(monitor.at(-1)).toEqual([false, 0]);
  });

  it('keeps the input muted and unsoloed without a monitor, and lets it be heard with one', () => {
    strips.updateMixer((m) => ({ ...m, input: false, solo: 'input' }));
    expect(session.mixer.input).toBe(true);
    expect(session.mixer.solo).toBeUndefined();
    monitorOpen = true;
    strips.inputChanged();
    $('input-solo').click();
    expect(session.mixer.solo).toBe('input');
    expect(monitor.at(-1)).toEqual([true, 0]);
    monitorOpen = false;
    strips.inputChanged();
    expect(session.mixer.solo).toBeUndefined();
    expect(monitor.at(-1)).toEqual([false, 0]);
    expect(withoutInputMonitor({ ...session.mixer, solo: 'bass' }).solo).toBe('bass');
  });

  it('sets a trim from its knob, but not while busy or unchanged', () => {
    const gain = $<HTMLInputElement>('bass-gain');
    gain.value = '-6';
    gain.dispatchEvent(new Event('input'));
    expect(session.mixer.bassTrim).toBe(-6);
    expect(mixes).toHaveLength(1);
    strips.setMixerTrim('bassTrim', -6);
    expect(mixes).toHaveLength(1);
    session.busy = true;
    strips.setMixerTrim('inputTrim', 3);
    strips.updateMixer((m) => ({ ...m, bass: true }));
    expect(session.mixer.inputTrim).toBe(0);
    expect(session.mixer.bass).toBe(false);
    strips.refreshStrips();
    for (const id of ['kick-level', 'backing-gain', 'bass-gain', 'input-gain']) expect($(id).hasAttribute('disabled')).toBe(true);
    session.busy = false;
    strips.setMixerTrim('inputTrim', 3);
    expect(monitor.at(-1)).toEqual([false, 3]);
  });

  it('makes the kick knob available for a kick stem even without a measured level', () => {
    session.mix = track('song.mp3', 60);
    strips.refreshStrips();
    expect($('kick-level').hasAttribute('disabled')).toBe(true);
    session.kick = track('kick.wav', 60);
    strips.refreshStrips();
    expect($('kick-level').hasAttribute('disabled')).toBe(false);
    expect($('kick-level').getAttribute('aria-valuetext')).toBe('Kick level unavailable');
  });

  it('reduces the kick of a lone bass track and reports it', () => {
    session.bassKicks = [{}, {}, {}] as never;
    $('kick-toggle').click();
    expect($('kick-toggle').getAttribute('aria-pressed')).toBe('true');
    expect(mixes.at(-1)![1]).toBe(true);
    expect($('kick-status').textContent).toBe('Playing with reduced kick drum.');
    $('kick-toggle').click();
    expect($('kick-status').textContent).toBe('Original audio · 3 kick hits detected.');
    session.backing = track('backing.wav', 60);
    $('kick-toggle').click();
    expect($('kick-toggle').getAttribute('aria-pressed')).toBe('false');
  });
});

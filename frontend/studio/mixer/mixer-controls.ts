// The controller's side of the three track strips and the kick controls: which controls the loaded
// tracks allow, their labels, the mix status sentence, the waveform choice, and what each button
// and knob does to the session's mixer before the mix goes to the player and the input monitor.
import { isAudible, type MixerState } from '../../model/mixer-state';
import type { Player } from '../../playback/player';
import { noteName } from '../../model/bass-model';
import { createKnob, type KnobUpdate } from '../views/knob';
import { bindMixerButtons, renderMixerStrips } from '../views/mixer-strips';
import type { SessionState, TrackAnalysis } from '../session/session-state';
import { showStatus } from '../../text/show-status';
import type { Studio } from '../studio';
import { stemMatchesMix } from '../session/track-fit';
import type { TimelineView } from '../views/timeline';
import { bindText, setPlainText, type TextPair } from '../../text/text';
import { byId } from '../views/by-id';
import { mixerChanged, mixerTrimmed } from '../session/session-transitions';

export type TrimKey = 'kickTrim' | 'backingTrim' | 'bassTrim' | 'inputTrim';

/** The knobs and the mixer field each one sets. */
export const knobTrims: readonly (readonly [id: string, key: TrimKey])[] = [
  ['kick-level', 'kickTrim'],
  ['backing-gain', 'backingTrim'],
  ['bass-gain', 'bassTrim'],
  ['input-gain', 'inputTrim'],
];

/** The track drawn as the waveform: the backing while the bass is taken out of it, else the full song. */
export function waveformTrack(session: Pick<SessionState, 'mix' | 'backing'>, mixer: MixerState): TrackAnalysis | undefined {
  return mixer.backingReduced ? (session.backing ?? session.mix) : (session.mix ?? session.backing);
}

/** Without an input monitor the input stays muted and cannot hold the solo; other solos stay. */
export function withoutInputMonitor(mixer: MixerState): MixerState {
  const next = { ...mixer, input: true };
  if (next.solo === 'input') delete next.solo;
  return next;
}

/** The bass can be muted as a signal of its own, rather than by reducing the low end of the mix. */
export function isExactRemoval(session: Pick<SessionState, 'mix' | 'backing'>, stemMatchesMix: boolean): boolean {
  return !session.mix || session.backing !== undefined || stemMatchesMix;
}

export function mixStatusText(exact: boolean, reduced: boolean): TextPair {
  if (exact) {
    return reduced
      ? ['Bas wyciszony w podkładzie.', 'Bass removed from the backing.']
      : ['Podkład i bas można odsłuchiwać osobno.', 'Backing and bass can be auditioned separately.'];
  }
  return reduced
    ? ['Dół miksu wytłumiony.', 'Low end of the mix reduced.']
    : [
        'Korektor wytłumi dół miksu. Aby wyciszyć sam bas, dodaj podkład lub zgodny WAV z basem.',
        'EQ reduces the low end of the mix. To mute bass alone, add a backing or an aligned bass WAV.',
      ];
}

export function bassToggleTexts(exact: boolean): { label: TextPair; compact: TextPair } {
  return exact
    ? { label: ['Wycisz bas', 'Mute bass'], compact: ['Bas ↓', 'Bass ↓'] }
    : { label: ['Wytłum dół', 'Reduce low end'], compact: ['Dół', 'Lows'] };
}

/** The kick's pitch as the analyses know it, in the order the most specific one wins. */
function kickMidi(session: SessionState): number | undefined {
  return [session.noteFilter?.analysis.kickMidi, session.kick?.kick?.kickMidi, session.mix?.kick?.kickMidi, session.backing?.kick?.kickMidi].find(
    (midi) => midi !== undefined,
  );
}

export interface MixerControls {
  refreshStrips(): void;
  applyMix(): void;
  setMixerTrim(key: TrimKey, db: number): void;
  updateMixer(change: (old: MixerState) => MixerState): void;
  /** The input monitor was opened or closed. */
  inputChanged(): void;
  /** The pressed state of `#kick-toggle`: the bass track plays with its kick reduced. */
  bassKickReduced(): boolean;
  dispose(): void;
}

export interface MixerControlsOptions {
  studio: Pick<Studio, 'session' | 'refreshActions' | 'setMonitor'> & {
    player: Pick<Player, 'mix'>;
  };
  doc: Document;
  timeline: Pick<TimelineView, 'setWaveform'>;
  /** An input monitor is open. */
  hasMonitor: () => boolean;
}

/** Creates the four knobs and wires the strip buttons; call once at start-up. */
export function createMixerControls({ studio, doc, timeline, hasMonitor }: MixerControlsOptions): MixerControls {
  const { session } = studio;
  const bassToggle = byId<HTMLButtonElement>(doc, 'bass-toggle');
  const backingKick = byId<HTMLButtonElement>(doc, 'backing-kick');
  const kickToggle = byId<HTMLButtonElement>(doc, 'kick-toggle');
  const kickStatus = byId(doc, 'kick-status');
  const mixStatus = byId(doc, 'mix-status');
  const names = (['mix-name', 'guide-name', 'backing-name'] as const).map((id) => byId(doc, id));

  const bassKickReduced = () => kickToggle.getAttribute('aria-pressed') === 'true';

  const applyMix = () => {
    studio.player.mix(session.mixer, bassKickReduced());
    studio.setMonitor(isAudible(session.mixer, 'input'), session.mixer.inputTrim);
  };

  const setMixerTrim = (key: TrimKey, db: number) => {
    if (session.busy || session.mixer[key] === db) return;
    mixerTrimmed(session, key, db);
    applyMix();
  };

  const knobs = new Map<TrimKey, KnobUpdate>(
    knobTrims.map(([id, key]) => [key, createKnob(byId<HTMLInputElement>(doc, id), (db) => setMixerTrim(key, db))]),
  );

  const refreshStrips = () => {
    const { mixer, busy } = session;
    const backingAvailable = session.backing !== undefined || session.mix !== undefined;
    const exact = isExactRemoval(session, stemMatchesMix(session));
    renderMixerStrips(mixer, { backing: backingAvailable, bass: session.guide !== undefined, input: hasMonitor() }, busy, doc);

    bassToggle.disabled = busy || !session.mix;
    backingKick.disabled = busy || !backingAvailable;
    backingKick.setAttribute('aria-pressed', String(!mixer.kickMuted));
    bindText(backingKick, mixer.kickMuted ? ['Stopa ×', 'Kick ×'] : ['Stopa ✓', 'Kick ✓']);
    const kickAction: TextPair = mixer.kickMuted
      ? ['Włącz stopę w podkładzie', 'Enable kick in backing']
      : ['Wyłącz stopę w podkładzie', 'Disable kick in backing'];
    bindText(backingKick, kickAction, 'aria-label');
    const pitch = kickMidi(session);
    const pitchNote = pitch === undefined ? '' : `: ~${noteName(pitch)})`;
    bindText(
      backingKick,
      pitch === undefined ? kickAction : [`${kickAction[0]} (nuta stopy${pitchNote}`, `${kickAction[1]} (kick pitch${pitchNote}`],
      'title',
    );

    const shown = waveformTrack(session, mixer);
    const kickLevel = session.kick?.kick?.levelDb ?? shown?.kick?.levelDb ?? null;
    const kickUnavailable = !session.kick && kickLevel === null;
    knobs.get('kickTrim')!(mixer.kickTrim, busy, kickUnavailable, kickLevel);
    knobs.get('backingTrim')!(mixer.backingTrim, busy, !backingAvailable);
    knobs.get('bassTrim')!(mixer.bassTrim, busy, session.guide === undefined);
    knobs.get('inputTrim')!(mixer.inputTrim, busy, false);

    const toggle = bassToggleTexts(exact);
    bindText(bassToggle, toggle.label);
    bindText(bassToggle, toggle.compact, 'data-compact');
    bindText(bassToggle, toggle.label, 'aria-label');
    bindText(bassToggle, toggle.label, 'title');
    bassToggle.setAttribute('aria-pressed', String(mixer.backingReduced));

    const fileNames = [session.mix?.file.name, session.guideName, session.backing?.file.name];
    names.forEach((element, i) => {
      const name = fileNames[i];
      if (name) setPlainText(element, name);
      else bindText(element, ['Brak pliku', 'No file']);
    });
    bindText(mixStatus, mixStatusText(exact, mixer.backingReduced));
    studio.refreshActions();

    // Last, once the file names and buttons above have their widths: the timeline's lane then
    // has the size it will keep, and the waveform is drawn once at that size, not again at the
    // next resize notice.
    if (shown) timeline.setWaveform(shown.peaks, shown.duration, shown.bassPeaks);
    else timeline.setWaveform(null);
  };

  const updateMixer = (change: (old: MixerState) => MixerState) => {
    if (session.busy) return;
    const next = change(session.mixer);
    mixerChanged(session, hasMonitor() ? next : withoutInputMonitor(next));
    applyMix();
    refreshStrips();
  };

  const inputChanged = () => {
    if (!hasMonitor()) mixerChanged(session, withoutInputMonitor(session.mixer));
    applyMix();
    refreshStrips();
  };

  const onKickToggle = () => {
    if (session.busy || session.mix || session.backing || session.bassKicks.length === 0) return;
    const pressed = !bassKickReduced();
    kickToggle.setAttribute('aria-pressed', String(pressed));
    applyMix();
    const count = session.bassKicks.length;
    showStatus(
      kickStatus,
      pressed
        ? ['Odsłuch z wytłumioną stopą.', 'Playing with reduced kick drum.']
        : [`Odsłuch oryginalny · wykryto ${count} uderzeń.`, `Original audio · ${count} kick hits detected.`],
    );
  };
  const onBassToggle = () => updateMixer((m) => ({ ...m, backingReduced: !m.backingReduced }));
  const onBackingKick = () => updateMixer((m) => ({ ...m, kickMuted: !m.kickMuted }));

  const unbindButtons = bindMixerButtons(updateMixer, doc);
  bassToggle.addEventListener('click', onBassToggle);
  backingKick.addEventListener('click', onBackingKick);
  kickToggle.addEventListener('click', onKickToggle);

  return {
    refreshStrips,
    applyMix,
    setMixerTrim,
    updateMixer,
    inputChanged,
    bassKickReduced,
    dispose() {
      unbindButtons();
      bassToggle.removeEventListener('click', onBassToggle);
      backingKick.removeEventListener('click', onBackingKick);
      kickToggle.removeEventListener('click', onKickToggle);
    },
  };
}

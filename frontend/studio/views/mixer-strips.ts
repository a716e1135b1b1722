// The mixer strips' solo and mute keys: clicks become state transitions, and the state shows on
// the keys and strips.
import { isAudible, mixerChannels, pressMute, pressSolo, type MixerChannel, type MixerState } from '../../model/mixer-state';

export type MixerUpdate = (change: (old: MixerState) => MixerState) => void;

/** Where the strips' elements are found (the document, or a part of it in tests). */
export type MixerRoot = Pick<Document, 'getElementById'>;

/**
 * Attaches the six solo and mute keys to `update`, the controller's state transition. Returns a
 * function that detaches them again (idempotent).
 */
export function bindMixerButtons(update: MixerUpdate, root: MixerRoot): () => void {
  const detach: (() => void)[] = [];
  for (const strip of mixerChannels) {
    const keys: [string, (s: MixerState) => MixerState][] = [
      [`${strip}-solo`, (s) => pressSolo(s, strip)],
      [`${strip}-mute`, (s) => pressMute(s, strip)],
    ];
    for (const [id, change] of keys) {
      const key = root.getElementById(id);
      if (!key) continue;
      const onClick = () => update(change);
      key.addEventListener('click', onClick);
      detach.push(() => key.removeEventListener('click', onClick));
    }
  }
  return () => {
    for (const off of detach.splice(0)) off();
  };
}

/** Shows the state on the keys and strips; keys of a strip with nothing to play, and all keys while busy, are disabled. */
export function renderMixerStrips(
  state: MixerState,
  available: Readonly<Record<MixerChannel, boolean>>,
  busy: boolean,
  root: MixerRoot,
): void {
  for (const strip of mixerChannels) {
    const disabled = busy || !available[strip];
    const solo = root.getElementById(`${strip}-solo`);
    const mute = root.getElementById(`${strip}-mute`);
    for (const key of [solo, mute]) if (key && 'disabled' in key) (key as HTMLButtonElement).disabled = disabled;
    solo?.setAttribute('aria-pressed', String(state.solo === strip));
    mute?.setAttribute('aria-pressed', String(state[strip]));
    root.getElementById(`${strip}-strip`)?.toggleAttribute('data-silent', !isAudible(state, strip));
  }
}

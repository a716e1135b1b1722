// The Master Tempo slider, its presets and its reset to 100 %. Tempo changes
// reach the player at most once per 50 ms while the slider is dragged; a change that the player
// cannot make puts the slider back where the player actually is.
import type { Player } from '../../playback/player';
import { showStatus } from '../../text/show-status';
import { byId } from '../views/by-id';

/** While the slider is dragged, the player is asked for the new tempo at most this often. */
export const tempoThrottleMs = 50;

export interface TempoTimers {
  setTimeout(callback: () => void, ms: number): number;
  clearTimeout(id: number): void;
}

export interface TempoControlOptions {
  doc: Document;
  player: Pick<Player, 'setTempo' | 'tempo'>;
  /** Shows the slider's percentage and the song tempo at it. */
  showTempo: () => void;
  updateFrame: () => void;
  timers: TempoTimers;
}

export interface TempoControl {
  applyTempo(): Promise<void>;
  setTempoPercent(percent: number): void;
  dispose(): void;
}

export function createTempoControl({ doc, player, showTempo, updateFrame, timers }: TempoControlOptions): TempoControl {
  const slider = byId<HTMLInputElement>(doc, 'master-tempo');
  const reset = byId<HTMLButtonElement>(doc, 'tempo-reset');
  const status = byId(doc, 'import-status');
  const presets = [...doc.querySelectorAll<HTMLElement>('[data-tempo]')];
  let timer = 0;
  let request = 0;
  let resetPointer = '';

  const cancelTimer = () => {
    if (timer !== 0) timers.clearTimeout(timer);
    timer = 0;
  };

  const applyTempo = async () => {
    cancelTimer();
    const mine = ++request;
    try {
      await player.setTempo(Number(slider.value) / 100);
      if (mine === request) updateFrame();
    } catch {
      // A newer request, or one still waiting for its throttle slot, owns the slider: putting it
      // back here would undo what the user has asked for since.
      if (mine !== request || timer !== 0) return;
      slider.value = String(Math.round(100 * player.tempo));
      showTempo();
      showStatus(status, ['Master Tempo jest niedostępne w tej przeglądarce.', 'Master Tempo is unavailable in this browser.'], true);
    }
  };

  const setTempoPercent = (percent: number) => {
    slider.value = String(percent);
    showTempo();
    void applyTempo();
  };

  const onInput = () => {
    showTempo();
    if (timer === 0) timer = timers.setTimeout(() => void applyTempo(), tempoThrottleMs);
  };
  const onChange = () => void applyTempo();
  const toHundred = () => setTempoPercent(100);
  const onResetPointer = (event: PointerEvent) => {
    resetPointer = event.pointerType;
  };
  // A single mouse click on the percentage does nothing (it is easy to hit by accident); the
  // keyboard (a click without a count) and a tap reset it.
  const onResetClick = (event: MouseEvent) => {
    const touch = resetPointer === 'touch' || resetPointer === 'pen';
    resetPointer = '';
    if (event.detail === 0 || touch) toHundred();
  };
  // One signal takes every listener off again on dispose.
  const listening = new AbortController();
  const { signal } = listening;
  for (const button of presets) {
    button.addEventListener('click', () => setTempoPercent(Number(button.dataset.tempo)), { signal });
  }
  slider.addEventListener('input', onInput, { signal });
  slider.addEventListener('change', onChange, { signal });
  slider.addEventListener('dblclick', toHundred, { signal });
  reset.addEventListener('pointerdown', onResetPointer, { signal });
  reset.addEventListener('click', onResetClick, { signal });
  reset.addEventListener('dblclick', toHundred, { signal });

  return {
    applyTempo,
    setTempoPercent,
    dispose() {
      cancelTimer();
      listening.abort();
    },
  };
}

// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createTempoControl, tempoThrottleMs, type TempoControl } from './tempo-control';
import { setLanguage } from '../../text/text';

const markup = `
  <input id="master-tempo" type="range" min="50" max="125" step="1" value="100" />
  <button data-tempo="70">70%</button><button data-tempo="85">85%</button>
  <button id="tempo-reset">100%</button>
  <p id="import-status"></p>`;

/** A player whose tempo calls stay open until the test settles them, in any order. */
class HeldPlayer {
  tempo = 1;
  calls: { rate: number; resolve: () => void; reject: (e: Error) => void }[] = [];
  setTempo(rate: number): Promise<void> {
    return new Promise((resolve, reject) => {
      this.calls.push({
        rate,
        resolve: () => {
          this.tempo = rate;
          resolve();
        },
        reject,
      });
    });
  }
}

// The timers are fake; settled promises run their handlers within a few microtask turns.
const flush = async () => {
  for (let i = 0; i < 5; i++) await Promise.resolve();
};

describe('tempo control', () => {
  let player: HeldPlayer;
  let control: TempoControl;
  let frames: number;
  /** The slider values the tempo readout was asked to show. */
  let shown: string[];
  const $ = (id: string) => document.getElementById(id) as HTMLInputElement;

  beforeEach(() => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    setLanguage('en');
    document.body.innerHTML = markup;
    player = new HeldPlayer();
    frames = 0;
    shown = [];
    control = createTempoControl({
      doc: document,
      player,
      showTempo: () => shown.push($('master-tempo').value),
      updateFrame: () => frames++,
      timers: { setTimeout: (f, ms) => setTimeout(f, ms) as unknown as number, clearTimeout: (id) => clearTimeout(id) },
    });
  });
  afterEach(() => {
    control.dispose();
    vi.useRealTimers();
  });

  const drag = (value: number) => {
    $('master-tempo').value = String(value);
    $('master-tempo').dispatchEvent(new Event('input'));
  };

  it('applies at most once per 50 ms while dragging, with the value the slider holds then', async () => {
    for (const value of [99, 97, 95, 93]) drag(value);
    expect(shown).toEqual(['99', '97', '95', '93']);
    expect(player.calls).toHaveLength(0);
    vi.advanceTimersByTime(tempoThrottleMs);
    expect(player.calls.map((c) => c.rate)).toEqual([0.93]);
    drag(90);
    vi.advanceTimersByTime(tempoThrottleMs - 1);
    expect(player.calls).toHaveLength(1);
    $('master-tempo').dispatchEvent(new Event('change'));
    expect(player.calls.map((c) => c.rate)).toEqual([0.93, 0.9]);
    vi.advanceTimersByTime(tempoThrottleMs);
    expect(player.calls).toHaveLength(2);
  });

  it('lets the latest request win when the earlier one finishes late, success or failure', async () => {
    control.setTempoPercent(70);
    control.setTempoPercent(85);
    player.calls[1]!.resolve();
    await flush();
    expect(frames).toBe(1);
    player.calls[0]!.reject(new Error('late'));
    await flush();
    expect($('master-tempo').value).toBe('85');
    expect($('import-status').textContent).toBe('');
    expect(frames).toBe(1);
  });

  it('rolls a failed change back to the tempo the player has, and says so', async () => {
    control.setTempoPercent(70);
    player.calls[0]!.resolve();
    await flush();
    control.setTempoPercent(60);
    player.calls[1]!.reject(new Error('no worklet'));
    await flush();
    expect($('master-tempo').value).toBe('70');
    expect(shown.at(-1)).toBe('70');
    expect($('import-status').textContent).toBe('Master Tempo is unavailable in this browser.');
    expect($('import-status').hasAttribute('data-error')).toBe(true);
    setLanguage('pl');
    expect($('import-status').textContent).toBe('Master Tempo jest niedostępne w tej przeglądarce.');
  });

  it('keeps a newer slider value that waits for its throttle slot when an older change fails', async () => {
    control.setTempoPercent(70);
    drag(80);
    player.calls[0]!.reject(new Error('no worklet'));
    await flush();
    expect($('master-tempo').value).toBe('80');
    vi.advanceTimersByTime(tempoThrottleMs);
    expect(player.calls.at(-1)!.rate).toBe(0.8);
  });

  it('resets to 100 from presets, keyboard clicks, taps and double clicks, but not a single mouse click', () => {
    const reset = $('tempo-reset');
    (document.querySelector('[data-tempo="70"]') as HTMLElement).click();
    expect($('master-tempo').value).toBe('70');
    reset.dispatchEvent(new MouseEvent('click', { detail: 1 }));
    expect($('master-tempo').value).toBe('70');
    reset.dispatchEvent(new MouseEvent('click', { detail: 0 }));
    expect($('master-tempo').value).toBe('100');
    control.setTempoPercent(85);
    reset.dispatchEvent(new PointerEvent('pointerdown', { pointerType: 'touch' }));
    reset.dispatchEvent(new MouseEvent('click', { detail: 1 }));
    expect($('master-tempo').value).toBe('100');
    control.setTempoPercent(85);
    reset.dispatchEvent(new MouseEvent('dblclick'));
    expect($('master-tempo').value).toBe('100');
    control.setTempoPercent(85);
    $('master-tempo').dispatchEvent(new MouseEvent('dblclick'));
    expect($('master-tempo').value).toBe('100');
    expect(player.calls.map((c) => c.rate)).toEqual([0.7, 1, 0.85, 1, 0.85, 1, 0.85, 1]);
  });
});

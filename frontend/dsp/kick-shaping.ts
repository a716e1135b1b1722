// Sample-level shaping inside kick-hit windows: the player builds signals that hold only the
// kick's share of a stem, and the mixer adds them with a positive or negative gain.

import type { KickHit, KickPattern } from '../model/kick-records';
import { onePoleLowPass } from './signal-helpers';
import { roundHalfUp } from './round-half-up';

export { onePoleLowPass };

/** Lead-in before a hit's start: the analysis places starts a little late on the attack. */
const preRollSeconds = 0.008;
const crossFadeReleaseSeconds = 0.06;
const bleedCutoffHz = 180;
const bleedReleaseSeconds = 0.045;
const templateAttackSeconds = 0.003;
const templateReleaseSeconds = 0.055;
/** A match far louder than the template is more likely two sounds together than a loud kick. */
const maxTemplateScale = 1.6;


/**
 * Cross-fades every target channel toward the reference channel of the same index inside each
 * hit window: reaching it over the 8 ms before the hit, returning over the window's last 60 ms.
 */
export function replaceKickRegions(
  targets: readonly Float32Array[],
  references: readonly Float32Array[],
  rate: number,
  hits: readonly KickHit[],
  strength = 1,
): void {
  const preRoll = roundHalfUp(preRollSeconds * rate);
  const release = crossFadeReleaseSeconds * rate;
  targets.forEach((target, c) => {
    const reference = references[c];
    if (!reference) throw new RangeError(`No reference channel ${c} for the kick cross-fade`);
    for (const hit of hits) {
      const h = roundHalfUp(hit.start * rate);
      const a = Math.max(0, h - preRoll);
      const b = Math.min(target.length, roundHalfUp(hit.end * rate));
      const attack = Math.max(1, h - a);
      for (let k = a; k < b; k++) {
        const w = Math.min(1, (k - a) / attack, (b - k) / release);
        target[k] = target[k]! + (reference[k]! - target[k]!) * w * strength;
      }
    }
  });
}

/** The samples [j0, j1) that `removeKickBleed` changes for `hit` in a channel of `length` samples. */
export function kickBleedWindow(hit: KickHit, rate: number, length: number): [number, number] {
  return [Math.max(0, roundHalfUp((hit.start - preRollSeconds) * rate)), Math.min(length, roundHalfUp(hit.end * rate))];
}

/**
 * Subtracts the zero-phase low band (under 180 Hz) inside each hit window: the kick's thump that
 * bled into another stem. The band is computed per window, never over the whole block.
 */
export function removeKickBleed(channels: readonly Float32Array[], rate: number, hits: readonly KickHit[], amount = 0.96): void {
  const release = bleedReleaseSeconds * rate;
  for (const channel of channels) {
    for (const hit of hits) {
      const [j0, j1] = kickBleedWindow(hit, rate, channel.length);
      if (j1 <= j0) continue;
      const window = channel.subarray(j0, j1);
      const low = onePoleLowPass(onePoleLowPass(window, rate, bleedCutoffHz).reverse(), rate, bleedCutoffHz).reverse();
      const attack = Math.max(1, roundHalfUp((hit.start - j0 / rate) * rate));
      // A hit at the very first sample has no lead-in to fade over: take it out at full weight.
      const fromStart = j0 === 0 && hit.start === 0;
      const n = window.length;
      for (let t = 0; t < n; t++) {
        const w = Math.min(1, fromStart ? 1 : t / attack, (n - t) / release);
        window[t] = window[t]! - amount * low[t]! * w;
      }
    }
  }
}

/**
 * Adds the pattern's averaged kick at every pattern hit to every channel, resampled from the
 * pattern's rate, with a 3 ms attack and a 55 ms release. Returns the number of pattern hits,
 * counting those that fell outside the channels.
 */
export function addKickTemplate(channels: readonly Float32Array[], rate: number, pattern: KickPattern, amount = 0.92): number {
  const template = pattern.averaged;
  const patternRate = pattern.sampleRate;
  const length = channels[0]?.length ?? 0;
  const attack = templateAttackSeconds * rate;
  const release = templateReleaseSeconds * rate;
  for (const hit of pattern.hits) {
    const i = roundHalfUp((hit.index * rate) / patternRate);
    const n = Math.min(Math.floor(((template.length - 1) * rate) / patternRate), length - i);
    if (n <= 0) continue;
    const gain = Math.min(maxTemplateScale, hit.scale) * amount;
    for (let c = Math.max(0, -i); c < n; c++) {
      const p = (c * patternRate) / rate;
      const u = Math.floor(p);
      const value = (template[u]! + (template[u + 1]! - template[u]!) * (p - u)) * Math.min(1, c / attack, (n - c) / release) * gain;
      for (const channel of channels) channel[i + c] = channel[i + c]! + value;
    }
  }
  return pattern.hits.length;
}

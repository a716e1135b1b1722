// Gain nodes handed back by voices that have ended, kept to shape later voices. A looping player
// makes a few hundred voices a minute; every node it makes holds native render memory that the
// engine frees only at a full collection of the page's heap, which may not come for many minutes
// while the page holds a song's samples. Buffer sources cannot be started twice, but gains can
// serve one voice after another.

/** Most free gains kept; a burst of voices beyond this (many quick seeks) is left to the collector. */
export const gainPoolLimit = 64;

export class GainPool {
  private readonly free: GainNode[] = [];

  constructor(private readonly context: Pick<BaseAudioContext, 'createGain'>) {}

  /** A gain at `value` with no automation planned and connected to nothing. */
  take(value: number): GainNode {
    const gain = this.free.pop();
    if (!gain) {
      const made = this.context.createGain();
      made.gain.value = value;
      return made;
    }
    // The previous voice's fades lie in the past but are still on the timeline; a new plan
    // starts from an empty one, as a new node's does.
    try {
      gain.gain.cancelScheduledValues(0);
    } catch {
      // An engine that refuses leaves nothing planned that the value set below could not override.
    }
    gain.gain.value = value;
    return gain;
  }

  /**
   * Takes back a gain whose voice has ended: it is unplugged at once, so it neither feeds a
   * channel nor keeps its old input in the graph while it waits.
   */
  give(gain: GainNode): void {
    try {
      gain.disconnect();
    } catch {
      // Not connected.
    }
    if (this.free.length < gainPoolLimit && !this.free.includes(gain)) this.free.push(gain);
  }

  /** How many gains wait to be reused. */
  get size(): number {
    return this.free.length;
  }
}

// Large sample and byte arrays given back the moment a flow is done with them. The engine frees a
// big array only in a full collection, which may not come for many seconds after a separation or
// an import ends (or until the next one), so a page that merely drops its references can hold the
// decoded song, the separation planes and every file it read for a long time. Detaching an array's
// buffer frees its memory at once; the array reads as empty afterwards.

interface Detachable {
  readonly detached?: boolean;
  transfer?(length: number): ArrayBuffer;
}

/**
 * Frees the buffers under `arrays` now. Only for arrays that own their whole buffer and that
 * nothing else reads any more: every view of a released buffer becomes empty. Buffers the engine
 * will not let go (shared or already detached ones) are left as they are.
 */
export function releaseArrays(...arrays: readonly (ArrayBufferView | ArrayBuffer)[]): void {
  for (const array of arrays) {
    const buffer = (array instanceof ArrayBuffer ? array : array.buffer) as ArrayBuffer & Detachable;
    if (!(buffer instanceof ArrayBuffer) || buffer.detached === true || buffer.byteLength === 0) continue;
    try {
      // `transfer(0)` drops the contents at once; engines without it detach by moving them into a
      // clone that is dropped at once and collected in its own time.
      if (typeof buffer.transfer === 'function') buffer.transfer(0);
      else structuredClone(buffer, { transfer: [buffer] });
    } catch {
      // A buffer the engine keeps for itself (an audio engine's own, a wasm memory) stays.
    }
  }
}

/** Frees every channel of a decoded buffer nothing reads any more; its length and rate stay. */
export function releaseAudioBuffer(buffer: Pick<AudioBuffer, 'numberOfChannels' | 'getChannelData'>): void {
  for (let c = 0; c < buffer.numberOfChannels; c++) releaseArrays(buffer.getChannelData(c));
}

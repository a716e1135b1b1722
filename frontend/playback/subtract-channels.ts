// Forms a residual in place: the full song minus its bass stem gives a bass-free backing.

/**
 * Subtracts `subtrahends` from `targets` channel by channel. A target channel without its own
 * subtrahend channel uses the first (a stereo song minus a mono stem); a mono target minus a
 * stereo source subtracts the source's mid signal. Only the common length is changed.
 */
export function subtractChannels(targets: readonly Float32Array[], subtrahends: readonly Float32Array[]): void {
  if (subtrahends.length === 0) return;
  const mid = targets.length === 1 && subtrahends.length > 1;
  targets.forEach((target, i) => {
    const source = subtrahends[i] ?? subtrahends[0]!;
    if (mid) {
      const other = subtrahends[1]!;
      const n = Math.min(target.length, source.length, other.length);
      for (let k = 0; k < n; k++) target[k] = target[k]! - (source[k]! + other[k]!) / 2;
    } else {
      const n = Math.min(target.length, source.length);
      for (let k = 0; k < n; k++) target[k] = target[k]! - source[k]!;
    }
  });
}

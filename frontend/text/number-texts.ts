// The texts of the numbers the page writes over and over (the per-frame views' opacities, scales and
// offsets, the input dialog's readouts), made once per value at a fixed precision and handed out again
// after. A fresh string every frame is garbage that the script engine frees only at its next
// collection, and a page holding a separated song collects only after hundreds of megabytes: while a
// loop played, the studio's memory grew by megabytes a minute.

export interface NumberTexts {
  /** The text of `value` rounded to the precision; the same string for every value that rounds alike. */
  text(value: number): string;
}

/** Keeps at most this many texts; past it the cache starts again (the values one view or
 * readout writes span far fewer). */
const mostTexts = 20_000;

/**
 * Texts of values rounded to 1 / `steps` (a thousandth unless told), each made by `format` from the
 * rounded value.
 */
export function createNumberTexts(format: (rounded: number) => string, steps = 1000): NumberTexts {
  const texts = new Map<number, string>();
  return {
    text(value) {
      const key = Math.round(value * steps);
      let text = texts.get(key);
      if (text === undefined) {
        if (texts.size >= mostTexts) texts.clear();
        text = format(key / steps);
        texts.set(key, text);
      }
      return text;
    },
  };
}

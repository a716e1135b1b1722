// What a view works out for a piece of the board under the current layout (an offset text, a spot's
// texts), kept per piece and made again only after the layout turns or mirrors the neck: the pieces
// of a playing loop go back to the same few places several times a second.

export interface LayoutMemo<K extends object, V> {
  /** The value for `key`, made the first time it is asked for under this layout. */
  get(key: K): V;
  /** Forgets every value (the layout changed). */
  clear(): void;
}

/** Keeps what `make` made for each key, weakly: a key no longer used takes its value with it. */
export function createLayoutMemo<K extends object, V>(make: (key: K) => V): LayoutMemo<K, V> {
  let values = new WeakMap<K, V>();
  return {
    get(key) {
      let value = values.get(key);
      if (value === undefined) {
        value = make(key);
        values.set(key, value);
      }
      return value;
    },
    clear() {
      values = new WeakMap();
    },
  };
}

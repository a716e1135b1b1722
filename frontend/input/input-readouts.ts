// The readouts of the input dialog: level meter, audio block, report delay and output latency.
import { bindText, currentLanguage, setPlainText, type TextPair } from '../text/text';

/** Delays kept for the delivery percentile. */
const keptDelays = 64;
/** The floor of the level meter, dBFS. */
const floorDb = -72;

export interface ReadoutElements {
  readings: HTMLElement;
  level: HTMLMeterElement;
  db: Element;
  block: Element;
  delivery: Element;
  output: Element;
}

/** Seconds as milliseconds with one decimal, with a decimal comma in Polish. */
export function formatMilliseconds(seconds: number, language = currentLanguage()): string {
  const text = (seconds * 1000).toFixed(1);
  return `${language === 'pl' ? text.replace('.', ',') : text} ms`;
}

/** The 95th percentile of the delays: the element at ceil(n × 0.95) - 1 of them in ascending order. */
export function deliveryPercentile(delays: readonly number[]): number {
  const sorted = [...delays].sort((a, b) => a - b);
  return sorted[Math.max(0, Math.ceil(sorted.length * 0.95) - 1)] ?? 0;
}

export function levelDb(rms: number): number {
  return Math.max(floorDb, 20 * Math.log10(rms));
}

export interface InputReadouts {
  /** Resets the readouts for a newly opened input and shows them. */
  show(context: Pick<AudioContext, 'baseLatency'> & { outputLatency?: number }): void;
  hide(): void;
  /** One probe report: its level, block length and delivery delay. */
  report(rms: number, blockTime: number, delaySeconds: number): void;
}

export function createInputReadouts(elements: ReadoutElements): InputReadouts {
  let delays: number[] = [];
  // The whole dBFS the meter and its number show: the meter's value is written only when it changes.
  // Its fraction changes with every report, and each write made the engine update the page again, 25
  // times a second, also while the dialog is closed.
  let shownDb: number | null = null;
  return {
    show(context) {
      delays = [];
      const parts = [context.baseLatency, context.outputLatency].filter((v): v is number => typeof v === 'number' && Number.isFinite(v));
      if (parts.length === 0) bindText(elements.output, ['Brak danych', 'No data']);
      else {
        const seconds = parts.reduce((sum, v) => sum + v, 0);
        bindText(elements.output, [formatMilliseconds(seconds, 'pl'), formatMilliseconds(seconds, 'en')] as TextPair);
      }
      elements.level.value = 0;
      shownDb = null;
      for (const element of [elements.db, elements.block, elements.delivery]) setPlainText(element, '—');
      elements.readings.hidden = false;
    },
    hide() {
      elements.readings.hidden = true;
    },
    report(rms, blockTime, delaySeconds) {
      delays.push(delaySeconds);
      if (delays.length > keptDelays) delays.shift();
      setPlainText(elements.delivery, formatMilliseconds(deliveryPercentile(delays)));
      setPlainText(elements.block, formatMilliseconds(blockTime));
      const level = levelDb(rms);
      const db = Math.round(level);
      if (db === shownDb) return;
      shownDb = db;
      elements.level.value = (level - floorDb) / -floorDb;
      setPlainText(elements.db, `${db} dBFS`);
    },
  };
}

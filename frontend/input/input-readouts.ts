// The readouts of the input dialog: level meter, audio block, report delay and output latency.
import { bindText, currentLanguage, setPlainText, type Language, type TextPair } from '../text/text';
import { createNumberTexts, type NumberTexts } from '../text/number-texts';

/** Delays kept for the delivery percentile. */
const keptDelays = 64;
/** The floor of the level meter, dBFS. */
const floorDb = -72;
/** The steps of a second the delivery is shown in: tenths of a millisecond. */
const deliverySteps = 10_000;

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

/**
 * The 95th percentile of the first `count` delays: the element at ceil(n × 0.95) - 1 of them in
 * ascending order. `sorted` is where they are sorted (a new array unless given; at least `count` long).
 */
export function deliveryPercentile(delays: ArrayLike<number>, count = delays.length, sorted = new Float64Array(count)): number {
  if (count === 0) return 0;
  for (let i = 0; i < sorted.length; i++) sorted[i] = i < count ? delays[i]! : Infinity;
  sorted.sort();
  return sorted[Math.ceil(count * 0.95) - 1]!;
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
  // The delivery's texts by tenth of a millisecond, one set per language: the percentile goes back
  // and forth between a few values, report after report, and each text is made once.
  const deliveryTexts: Record<Language, NumberTexts> = {
    pl: createNumberTexts((seconds) => formatMilliseconds(seconds, 'pl'), deliverySteps),
    en: createNumberTexts((seconds) => formatMilliseconds(seconds, 'en'), deliverySteps),
  };
  // The newest delays in a ring, and the array they are sorted in: a report allocates nothing (new
  // arrays 25 times a second are garbage this engine lets pile up while the page also draws).
  const delays = new Float64Array(keptDelays);
  const sorted = new Float64Array(keptDelays);
  let delayCount = 0;
  let nextDelay = 0;
  // What the readouts show, so that a report writes (and formats) only what changed: each write made
  // the engine update the page again, 25 times a second, also while the dialog is closed. The meter
  // follows the whole dBFS its number shows; the two times are kept with the language they are in.
  let shownDb: number | null = null;
  let shownDelivery: number | null = null;
  let shownBlock: number | null = null;
  let shownLanguage = currentLanguage();
  return {
    show(context) {
      delayCount = nextDelay = 0;
      const parts = [context.baseLatency, context.outputLatency].filter((v): v is number => typeof v === 'number' && Number.isFinite(v));
      if (parts.length === 0) bindText(elements.output, ['Brak danych', 'No data']);
      else {
        const seconds = parts.reduce((sum, v) => sum + v, 0);
        bindText(elements.output, [formatMilliseconds(seconds, 'pl'), formatMilliseconds(seconds, 'en')] as TextPair);
      }
      elements.level.value = 0;
      shownDb = shownDelivery = shownBlock = null;
      for (const element of [elements.db, elements.block, elements.delivery]) setPlainText(element, '—');
      elements.readings.hidden = false;
    },
    hide() {
      elements.readings.hidden = true;
    },
    report(rms, blockTime, delaySeconds) {
      delays[nextDelay] = delaySeconds;
      nextDelay = (nextDelay + 1) % keptDelays;
      delayCount = Math.min(keptDelays, delayCount + 1);
      const language = currentLanguage();
      if (language !== shownLanguage) {
        shownLanguage = language;
        shownDelivery = shownBlock = null;
      }
      // Compared in the tenths of a millisecond the text shows: the percentile moves by far less with
      // most reports, and a text made for each would be the same text anew.
      const percentile = deliveryPercentile(delays, delayCount, sorted);
      const delivery = Math.round(percentile * deliverySteps);
      if (delivery !== shownDelivery) {
        shownDelivery = delivery;
        setPlainText(elements.delivery, deliveryTexts[language].text(percentile));
      }
      if (blockTime !== shownBlock) {
        shownBlock = blockTime;
        setPlainText(elements.block, formatMilliseconds(blockTime, language));
      }
      const level = levelDb(rms);
      const db = Math.round(level);
      if (db === shownDb) return;
      shownDb = db;
      elements.level.value = (level - floorDb) / -floorDb;
      setPlainText(elements.db, `${db} dBFS`);
    },
  };
}

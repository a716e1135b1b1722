// The tuner: finds the pitch of every input report, shows the nearest note and its deviation in the
// detector panel and hands the reading on to note confirmation.
import { noteName } from '../../model/bass-model';
import { bindText, setPlainText, type TextPair } from '../../text/text';
import { noSignalText, type TunerDisplay } from '../../input/audio-input';
import { detectPitch, midiFromHz } from '../../analysis/pitch-detector';
import type { InputReport } from '../../input/input-probe';
import { createNumberTexts } from '../../text/number-texts';

/** Below this rms the window is taken as silence. */
const signalRms = 0.0008;
/** The lowest note the detector looks for, Hz (below the open E string). */
const lowestHz = 28;
/** Within this many cents the note shows as in tune. */
const inTuneCents = 3;
/** Half the probe's 100 ms window: a reading is aged from the window's centre. */
const windowCentreSeconds = 0.05;

const mutedText: TextPair = ['Wejście wyciszone', 'Input muted'];
const playOneNoteText: TextPair = ['Zagraj jedną nutę', 'Play one note'];

// Whole cents from -50 to +50: each text is made once, for every later reading that shows it.
const centsTexts = createNumberTexts((cents) => `${cents > 0 ? '+' : ''}${cents} ct`, 1);
const needleTexts = createNumberTexts((cents) => `${cents + 50}%`, 1);

export interface TunerElements {
  tuner: HTMLElement;
  note: Element;
  cents: Element;
}

export type ConfirmReading = (midi?: number, cents?: number, ageSeconds?: number, level?: number) => void;

export function createTuner(elements: TunerElements, confirmReading: ConfirmReading): TunerDisplay {
  let scratch = new Float32Array(0);
  let scratchRate = 0;
  // What the display shows, so that the 25 reports a second write only what changed: every write
  // makes the engine lay out and paint the panel again.
  // The note and cents are kept as numbers: their texts are built only when they change, as a new
  // string 25 times a second is garbage too.
  let idleText: TextPair | null = null;
  let shownNote: number | null = null;
  let shownCents: number | null = null;
  let offset: number | null = null;
  // The needle is moved by its own left edge, never through a custom property on the panel: the
  // engine keeps memory for every custom-property write (20 MB a minute at this rate, measured)
  // and gives it back only with the page.
  const needle = elements.tuner.querySelector<HTMLElement>('.tuner-needle');
  const toggle = (name: string, on: boolean) => {
    if (elements.tuner.hasAttribute(name) !== on) elements.tuner.toggleAttribute(name, on);
  };

  const showTunerIdle = (text: TextPair) => {
    if (idleText === text) return;
    idleText = text;
    shownNote = shownCents = null;
    toggle('data-pitch', false);
    toggle('data-in-tune', false);
    setPlainText(elements.note, '—');
    bindText(elements.cents, text);
  };

  const showTunerReading = (report?: InputReport, muted = false, delaySeconds = 0) => {
    const signal = !muted && report !== undefined && report.rms >= signalRms;
    let pitch: number | null = null;
    if (signal) {
      if (scratchRate !== report.rate) {
        scratch = new Float32Array(Math.ceil(report.rate / lowestHz) + 1);
        scratchRate = report.rate;
      }
      const samples = report.samples;
      let mean = 0;
      for (let i = 0; i < samples.length; i++) mean += samples[i]!;
      mean /= samples.length || 1;
      for (let i = 0; i < samples.length; i++) samples[i]! -= mean;
      pitch = detectPitch(samples, report.rate, scratch);
    }
    if (pitch === null) {
      showTunerIdle(muted ? mutedText : signal ? playOneNoteText : noSignalText);
      confirmReading();
      return;
    }
    const m = midiFromHz(pitch);
    const note = Math.round(m);
    const cents = (m - note) * 100;
    const shown = Math.round(cents);
    idleText = null;
    toggle('data-pitch', true);
    if (note !== shownNote) {
      shownNote = note;
      setPlainText(elements.note, noteName(note));
    }
    if (shown !== shownCents) {
      shownCents = shown;
      setPlainText(elements.cents, centsTexts.text(shown));
    }
    toggle('data-in-tune', Math.abs(cents) <= inTuneCents);
    if (offset !== shown) {
      offset = shown;
      needle?.style.setProperty('left', needleTexts.text(shown));
    }
    confirmReading(note, cents, delaySeconds + windowCentreSeconds, report!.rms);
  };

  return { showTunerReading, showTunerIdle };
}

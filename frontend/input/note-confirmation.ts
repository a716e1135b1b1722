// Turns the tuner's stream of readings into played notes: a pitch counts once it was heard for three
// steady readings, and the same pitch counts again only after a new attack or a pause.

/** Readings of one pitch that confirm it. */
const confirmingReadings = 3;
/** A reading further than this from the candidate's mean starts counting again. */
const steadyCents = 12;
/** Pitchless readings that free the held pitch. */
const releaseReadings = 3;
/** A held note's reading below this share of its peak is a dip of a decaying note. */
const dipShare = 0.45;
/** After two dips, a reading this many times the lowest dip is a new attack. */
const reattackFactor = 2.1;

export interface ConfirmationOptions {
  /** Whether confirmed notes are logged at all; nothing is counted otherwise. */
  isRecording(): boolean;
  /** A confirmed note: its MIDI number, mean cents of its three readings and how long ago it began. */
  recordPracticeNote(midi: number, cents: number, ageSeconds: number): void;
  /** Ends the current practice session. */
  endPracticeSession(): void;
  /** Page clock in seconds. */
  now(): number;
}

interface Candidate {
  midi: number;
  readings: number;
  centsSum: number;
  /** Clock time (seconds) at which the first reading's window was centred. */
  firstAt: number;
}

export class NoteConfirmation {
  private candidate: Candidate | null = null;
  private held: number | null = null;
  private dips = 0;
  private peak = 0;
  private dipMin = Infinity;
  private pitchless = 0;

  constructor(private readonly options: ConfirmationOptions) {}

  /** One reading; `midi` undefined is a reading without pitch. */
  confirmReading(midi?: number, cents = 0, ageSeconds = 0, level = 0): void {
    if (!this.options.isRecording()) return;
    if (midi === undefined) {
      this.pitchless += 1;
      if (this.pitchless >= releaseReadings) {
        this.held = null;
        this.dips = 0;
      }
      this.candidate = null;
      return;
    }
    this.pitchless = 0;
    if (midi === this.held) {
      if (level > 0 && this.dips >= 2 && level > this.dipMin * reattackFactor) {
        this.held = null;
        this.dips = 0;
      } else {
        if (level > this.peak) {
          this.peak = this.dipMin = level;
          this.dips = 0;
        } else if (level > 0 && level < this.peak * dipShare) {
          this.dipMin = Math.min(this.dipMin, level);
          this.dips += 1;
        }
        this.candidate = null;
        return;
      }
    }
    let candidate = this.candidate;
    if (!candidate || candidate.midi !== midi || Math.abs(cents - candidate.centsSum / candidate.readings) > steadyCents) {
      candidate = { midi, readings: 0, centsSum: 0, firstAt: this.options.now() - ageSeconds };
      this.candidate = candidate;
    }
    candidate.readings += 1;
    candidate.centsSum += cents;
    if (candidate.readings < confirmingReadings) return;
    this.held = midi;
    this.dips = 0;
    this.peak = this.dipMin = level;
    this.candidate = null;
    // The note's age is taken from its first reading's time, not that reading's delay two reports ago.
    this.options.recordPracticeNote(midi, candidate.centsSum / confirmingReadings, Math.max(0, this.options.now() - candidate.firstAt));
  }

  /** Forgets every reading and ends the practice session; the next confirmed note starts a new one. */
  resetConfirmation(): void {
    this.options.endPracticeSession();
    this.candidate = null;
    this.held = null;
    this.dips = 0;
    this.pitchless = 0;
    this.peak = 0;
    this.dipMin = Infinity;
  }
}

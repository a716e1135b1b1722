import { describe, expect, it } from 'vitest';
import { NoteConfirmation } from './note-confirmation';

/** A reading: [midi or null, cents, level]. */
type Reading = readonly [number | null, number, number];

function harness(recording = true) {
  let clock = 100;
  const logged: Array<{ midi: number; cents: number; age: number }> = [];
  let sessionsEnded = 0;
  const confirmation = new NoteConfirmation({
    isRecording: () => recording,
    recordPracticeNote: (midi, cents, age) => logged.push({ midi, cents, age }),
    endPracticeSession: () => sessionsEnded++,
    now: () => clock,
  });
  /** Feeds readings 40 ms apart, each with a delivery age of 0.07 s. */
  const play = (readings: readonly Reading[]) => {
    for (const [midi, cents, level] of readings) {
      clock += 0.04;
      confirmation.confirmReading(midi ?? undefined, cents, 0.07, level);
    }
  };
  return { confirmation, logged, play, ended: () => sessionsEnded, setRecording: (on: boolean) => (recording = on) };
}

const steady = (midi: number, count: number, level = 0.5, cents = 0): Reading[] =>
  Array.from({ length: count }, () => [midi, cents, level] as const);
const silence = (count: number): Reading[] => Array.from({ length: count }, () => [null, 0, 0] as const);

describe('NoteConfirmation', () => {
  it('logs a steady note once, with the mean cents of its first three readings', () => {
    const h = harness();
    h.play([[28, 4, 0.5], [28, 6, 0.5], [28, 11, 0.5], ...steady(28, 47, 0.5, 20)]);
    expect(h.logged).toHaveLength(1);
    expect(h.logged[0]!.midi).toBe(28);
    expect(h.logged[0]!.cents).toBeCloseTo(7, 12);
  });

  it("measures a note's age from its first reading", () => {
    const h = harness();
    h.play(steady(33, 3));
    // The first reading came 0.07 s after its window's centre, two reports (0.08 s) before the third.
    expect(h.logged[0]!.age).toBeCloseTo(0.15, 9);
  });

  it.each<{ name: string; readings: Reading[]; notes: number[] }>([
    { name: 'a wobble over 12 cents restarts the count', readings: [[33, 5, 0.5], [33, 20, 0.5], [33, 8, 0.5]], notes: [] },
    {
      name: 'after a restart the fourth reading confirms when it agrees with the new mean',
      readings: [[33, 5, 0.5], [33, 20, 0.5], [33, 8, 0.5], [33, 14, 0.5]],
      notes: [33],
    },
    {
      name: 'after a restart the fourth reading does not confirm when it strays',
      readings: [[33, 5, 0.5], [33, 20, 0.5], [33, 8, 0.5], [33, 27, 0.5]],
      notes: [],
    },
    { name: 'a pitchless reading drops the candidate', readings: [[40, 0, 0.5], [40, 0, 0.5], [null, 0, 0], [40, 0, 0.5]], notes: [] },
    { name: 'three pitchless readings free the held pitch', readings: [...steady(40, 4), ...silence(3), ...steady(40, 3)], notes: [40, 40] },
    { name: 'two pitchless readings do not', readings: [...steady(40, 4), ...silence(2), ...steady(40, 6)], notes: [40] },
    {
      name: 'a re-attack after two dips below 45 % of the peak counts again',
      readings: [...steady(40, 3, 0.5), [40, 0, 0.2], [40, 0, 0.15], [40, 0, 0.35], ...steady(40, 2, 0.35)],
      notes: [40, 40],
    },
    {
      name: 'a rise after a single dip belongs to the sounding note',
      readings: [...steady(40, 3, 0.5), [40, 0, 0.15], [40, 0, 0.4], ...steady(40, 4, 0.4)],
      notes: [40],
    },
    {
      name: 'a rise under 2.1 times the lowest dip is no re-attack',
      readings: [...steady(40, 3, 0.5), [40, 0, 0.2], [40, 0, 0.15], [40, 0, 0.3], ...steady(40, 4, 0.3)],
      notes: [40],
    },
    { name: 'another pitch while one is held counts on its own', readings: [...steady(40, 3), ...steady(43, 3), ...steady(40, 3)], notes: [40, 43, 40] },
    {
      name: 'the held pitch returning after a short other pitch is still the sounding note',
      readings: [...steady(40, 3), ...steady(43, 2), ...steady(40, 3)],
      notes: [40],
    },
  ])('$name', ({ readings, notes }) => {
    const h = harness();
    h.play(readings);
    expect(h.logged.map((n) => n.midi)).toEqual(notes);
  });

  it('confirms nothing while not recording', () => {
    const h = harness(false);
    h.play(steady(28, 10));
    expect(h.logged).toEqual([]);
  });

  it('resetConfirmation forgets the held note and ends the practice session', () => {
    const h = harness();
    h.play(steady(28, 3));
    h.confirmation.resetConfirmation();
    expect(h.ended()).toBe(1);
    h.play(steady(28, 3));
    expect(h.logged).toHaveLength(2);
  });
});

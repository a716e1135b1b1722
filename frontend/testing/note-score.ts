// How a transcription is scored against a fixture's ground truth, for the tools and the tests
// alike: an estimate matches the nearest unmatched true note of the same pitch whose onset lies
// within 50 ms, one to one, estimates taken in time order; kick hits match by onset alone.

export const onsetToleranceSeconds = 0.05;

interface Onset {
  start: number;
}

interface PitchedOnset extends Onset {
  midi: number;
}

/** One matched pair: the estimate's index and its true note's. */
export interface Match {
  estimate: number;
  truth: number;
}

export interface Score {
  matched: number;
  estimated: number;
  truth: number;
}

function matchOnsets<T extends Onset>(estimates: readonly T[], truths: readonly T[], same: (a: T, b: T) => boolean): Match[] {
  const used = new Uint8Array(truths.length);
  const matches: Match[] = [];
  estimates.forEach((estimate, e) => {
    let best = -1;
    truths.forEach((truth, t) => {
      const distance = Math.abs(estimate.start - truth.start);
      if (used[t] || !same(estimate, truth) || distance > onsetToleranceSeconds) return;
      if (best < 0 || distance < Math.abs(estimate.start - truths[best]!.start)) best = t;
    });
    if (best >= 0) {
      used[best] = 1;
      matches.push({ estimate: e, truth: best });
    }
  });
  return matches;
}

/** The estimated notes matched to true notes. */
export function matchNotes(estimates: readonly PitchedOnset[], truths: readonly PitchedOnset[]): Match[] {
  return matchOnsets(estimates, truths, (a, b) => a.midi === b.midi);
}

export function scoreNotes(estimates: readonly PitchedOnset[], truths: readonly PitchedOnset[]): Score {
  return { matched: matchNotes(estimates, truths).length, estimated: estimates.length, truth: truths.length };
}

/** Kick hits at `starts` against the true kick times. */
export function scoreKicks(starts: readonly number[], truths: readonly number[]): Score {
  const onsets = (times: readonly number[]) => times.map((start) => ({ start }));
  return { matched: matchOnsets(onsets(starts), onsets(truths), () => true).length, estimated: starts.length, truth: truths.length };
}

export const precision = (score: Score) => (score.estimated > 0 ? score.matched / score.estimated : 0);
export const recall = (score: Score) => (score.truth > 0 ? score.matched / score.truth : 0);
export function f1(score: Score): number {
  const p = precision(score);
  const r = recall(score);
  return p + r > 0 ? (2 * p * r) / (p + r) : 0;
}

import { describe, expect, it } from 'vitest';
import type { StudioPlayer } from '../../playback/studio-player';
import { createPracticeExpectation } from './practice-expectation';
import { createSessionState } from '../session/session-state';

function expectation(state: { paused?: boolean; time?: number; duration?: number }) {
  const session = createSessionState();
  session.duration = state.duration ?? 10;
  session.notes = [
    { midi: 40, start: 1, end: 2 },
    { midi: 43, start: 2, end: 3 },
  ];
  const player = {
    paused: state.paused ?? false,
    ended: false,
    seeking: false,
    timeAt: (age: number) => (state.time ?? 0) - age,
  } as unknown as StudioPlayer;
  const source = { textContent: 'song.wav' } as Element;
  return createPracticeExpectation({ session, player }, source);
}

describe('practice expectation', () => {
  it.each([
    { time: 1.13, age: 0.1, midi: undefined, name: '30 ms after a note starts is not judged' },
    { time: 1.15, age: 0.1, midi: 40, name: '50 ms after a note starts is judged' },
    { time: 1.95, age: 0, midi: 40, name: '50 ms before its end is judged' },
    { time: 2.03, age: 0, midi: undefined, name: '30 ms into the next note is not judged' },
    { time: 5, age: 0, midi: undefined, name: 'after the last note nothing is expected' },
  ])('$name', ({ time, age, midi }) => {
    const answer = expectation({ time })(age);
    expect(answer).toEqual(midi === undefined ? { time: time - age, source: 'song.wav' } : { time: time - age, midi, source: 'song.wav' });
  });

  it.each([
    { duration: 10, span: 10 },
    { duration: 0, span: 8 },
  ])('while the song stands, the practice span is $span s for a $duration s session', ({ duration, span }) => {
    expect(expectation({ paused: true, duration })(0.1)).toEqual({ live: true, span, source: 'song.wav' });
  });
});

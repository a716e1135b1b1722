import { describe, expect, it } from 'vitest';
import { subtractChannels } from './subtract-channels';

const f = (...v: number[]) => Float32Array.from(v);

describe('subtractChannels', () => {
  it.each([
    ['equal channel counts subtract channel by channel', [f(1, 1), f(2, 2)], [f(0.5, 0.25), f(1, 2)], [[0.5, 0.75], [1, 0]]],
    ['a mono stem comes out of both song channels', [f(1, 1), f(2, 2)], [f(0.5, 0.25)], [[0.5, 0.75], [1.5, 1.75]]],
    ['a mono target loses the mid of a stereo source', [f(1, 1)], [f(0.5, 1), f(1.5, 0)], [[0, 0.5]]],
    ['a longer target keeps its tail', [f(1, 2, 3)], [f(1)], [[0, 2, 3]]],
    ['a shorter target ignores the rest', [f(1)], [f(0.5, 9)], [[0.5]]],
    ['no subtrahend changes nothing', [f(1, 2)], [], [[1, 2]]],
  ])('%s', (_name, targets, subtrahends, expected) => {
    subtractChannels(targets, subtrahends);
    expect(targets.map((t) => Array.from(t))).toEqual(expected);
  });
});

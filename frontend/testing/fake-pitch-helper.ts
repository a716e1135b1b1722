// A pitch-search helper's channel end whose far side answers as the real helper does, but
// asynchronously and on cloned data, as a worker would; or fails its ranges, never starts, or
// starts and then never answers (a helper that died on its range).
import { answerPitchRange, type PitchHelperPort } from '../analysis/pitch-pool';
import type { PitchRangeReply, PitchRangeRequest } from '../analysis/pitch-search-messages';

export type HelperBehaviour = 'answer' | 'fail' | 'silent' | 'dies';

export function fakePitchHelper(behaviour: HelperBehaviour = 'answer', delayMs = 0): PitchHelperPort & { requests: number } {
  const port: PitchHelperPort & { requests: number } = {
    onmessage: null,
    requests: 0,
    postMessage(message: PitchRangeRequest) {
      port.requests++;
      const copy = structuredClone(message);
      if (behaviour === 'dies') return;
      setTimeout(() => {
        const reply: PitchRangeReply = behaviour === 'fail' ? { id: copy.id } : answerPitchRange(copy).reply;
        port.onmessage?.({ data: structuredClone(reply) } as MessageEvent<PitchRangeReply>);
      }, delayMs);
    },
  };
  if (behaviour !== 'silent') queueMicrotask(() => port.onmessage?.({ data: { ready: true } } as MessageEvent<{ ready: true }>));
  return port;
}

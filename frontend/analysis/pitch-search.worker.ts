// A pitch-search helper of the transcription worker: answers range requests on the channel the page
// hands it, one at a time.
import { answerPitchRange } from './pitch-pool';
import { releaseArrays } from '../dsp/release-memory';
import type { PitchHelperReady, PitchHelperStart, PitchRangeRequest } from './pitch-search-messages';

const scope = self as unknown as { onmessage: ((event: MessageEvent<PitchHelperStart>) => void) | null };
scope.onmessage = (event) => {
  const port = event.data.pitchPort;
  port.onmessage = (request) => {
    const { reply, transfer } = answerPitchRange(request.data);
    port.postMessage(reply, transfer);
    // The request's arrays are this helper's own copies: freed now rather than when it collects.
    const input = (request.data as Partial<PitchRangeRequest> | null)?.input;
    if (input) releaseArrays(...[input.bass, input.pitchSource, input.energy, input.low, input.mid].filter((a) => a instanceof Float32Array));
  };
  port.postMessage({ ready: true } satisfies PitchHelperReady);
};

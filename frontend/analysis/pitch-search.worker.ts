// A pitch-search helper of the transcription worker: answers range requests on the channel the page
// hands it, one at a time.
import { answerPitchRange } from './pitch-pool';
import type { PitchHelperReady, PitchHelperStart } from './pitch-search-messages';

const scope = self as unknown as { onmessage: ((event: MessageEvent<PitchHelperStart>) => void) | null };
scope.onmessage = (event) => {
  const port = event.data.pitchPort;
  port.onmessage = (request) => {
    const { reply, transfer } = answerPitchRange(request.data);
    port.postMessage(reply, transfer);
  };
  port.postMessage({ ready: true } satisfies PitchHelperReady);
};

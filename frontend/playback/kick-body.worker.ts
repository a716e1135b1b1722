// The kick-body worker: answers each request with the synthesised channels, or with its id
// alone when the processing fails. It keeps nothing between messages.

import type { KickBodyReply, KickBodyRequest } from './kick-body-messages';
import { synthesizeKickBody } from './kick-body';

interface WorkerScope {
  onmessage: ((event: MessageEvent<KickBodyRequest>) => void) | null;
  postMessage(message: KickBodyReply, transfer: Transferable[]): void;
}

const scope = self as unknown as WorkerScope;

scope.onmessage = (event) => {
  const { id, job } = event.data;
  let reply: KickBodyReply;
  try {
    reply = { id, channels: job.channels.map((channel) => synthesizeKickBody(channel, job.rate)) };
  } catch {
    reply = { id };
  }
  scope.postMessage(reply, reply.channels?.map((c) => c.buffer) ?? []);
};

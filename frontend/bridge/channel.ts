// A channel for messages from one native command, passed among its arguments. It travels as
// "__CHANNEL__:ID"; the bridge delivers the command's messages to `onmessage`, in order and
// before the command's reply.

const channelPrefix = '__CHANNEL__:';

/** A channel for messages from one native command; it writes itself as "__CHANNEL__:ID". */
export class Channel<T = unknown> {
  onmessage: (message: T) => void;
  readonly id: number;

  constructor(id: number, onmessage?: (message: T) => void) {
    this.id = id;
    this.onmessage = onmessage ?? (() => {});
  }

  toJSON(): string {
    return `${channelPrefix}${this.id}`;
  }
}

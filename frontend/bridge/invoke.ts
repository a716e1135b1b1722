// The page's end of the command bridge: `invoke(name, args)` calls a native command and resolves
// with its reply (null, a JSON value or an ArrayBuffer) or rejects with the native error text as a
// bare string. A `Channel` passed among the arguments receives the command's progress messages,
// in order and before the reply. A caller that reads many raw replies of a known size can name
// arrays for them (`into`): the host's bytes are then copied straight into those, sparing a fresh
// array per reply.

import { Channel } from './channel';
import type { CommandArgs, CommandName, CommandReply, RawBody, RawReplyCommand } from './commands';

/** What any command takes on the wire: keyed arguments (sent as JSON) or a raw body. */
type WireArgs = Record<string, unknown> | RawBody;

/** What a call looks like on the wire to the host. */
export type BridgeCall =
  | { k: string; id: number; cmd: string; json: string }
  | { k: string; id: number; cmd: string; body: ArrayBuffer };

/**
 * Reply kinds as the host sends them; 'i' says a raw reply was copied into the call's `into`
 * arrays instead of arriving as bytes.
 */
export type ReplyKind = 'n' | 'j' | 'e' | 'b' | 'i' | 'c';

export interface InvokeOptions {
  /**
   * Arrays a raw reply is copied into, one after another, when its size equals their byte lengths
   * together; the call then resolves with this same list. Any other reply resolves as usual (raw
   * bytes as a fresh ArrayBuffer), so a caller checks which one it got.
   */
  into?: readonly ArrayBufferView[];
}

/** Sends one call to the host. */
export interface BridgeTransport {
  post(call: BridgeCall): void;
}

/**
 * The command bridge as the page calls it: the compiler checks every name, its arguments and the
 * reply against the command map. A command without arguments may leave them out. Naming `into`
 * arrays (raw-reply commands only) adds that same list to the possible replies.
 */
export interface Invoke {
  <N extends RawReplyCommand, L extends readonly ArrayBufferView[]>(
    name: N,
    args: CommandArgs<N>,
    options: { into: L },
  ): Promise<CommandReply<N> | L>;
  <N extends CommandName>(
    name: N,
    ...args: Record<string, never> extends CommandArgs<N> ? [args?: CommandArgs<N>] : [args: CommandArgs<N>]
  ): Promise<CommandReply<N>>;
}

interface PendingCall {
  resolve(value: unknown): void;
  reject(reason: string): void;
  channels: number[];
  /** The caller's own list, and the arrays as they were when the call was sent. */
  into?: { list: readonly ArrayBufferView[]; views: readonly ArrayBufferView[] };
}

export interface Bridge {
  invoke: Invoke;
  /** Creates a channel whose messages this bridge delivers. */
  channel<T>(onmessage?: (message: T) => void): Channel<T>;
  /** Entry for the host's replies and channel messages. */
  deliver(id: number, kind: ReplyKind, text: string, bytes: Uint8Array | null): void;
  /** The arrays the pending call `id` named for its raw reply, if any (asked by the web extension). */
  destination(id: number): readonly ArrayBufferView[] | undefined;
}

function bodyOf(args: RawBody): ArrayBuffer {
  if (args instanceof ArrayBuffer) return args;
  const { buffer, byteOffset, byteLength } = args;
  if (buffer instanceof ArrayBuffer && byteOffset === 0 && byteLength === buffer.byteLength) return buffer;
  return new Uint8Array(buffer, byteOffset, byteLength).slice().buffer;
}

function exactBuffer(bytes: Uint8Array): ArrayBuffer {
  const { buffer, byteOffset, byteLength } = bytes;
  if (buffer instanceof ArrayBuffer && byteOffset === 0 && byteLength === buffer.byteLength) return buffer;
  return bytes.slice().buffer;
}

export function createBridge(transport: BridgeTransport, key: string): Bridge {
  const pending = new Map<number, PendingCall>();
  const channels = new Map<number, Channel<unknown>>();
  let nextCall = 1;
  let nextChannel = 1;

  function settle(id: number): PendingCall | undefined {
    const call = pending.get(id);
    if (!call) return undefined;
    pending.delete(id);
    for (const channelId of call.channels) channels.delete(channelId);
    return call;
  }

  // The map's types stop at this function: on the wire every call is a name and its arguments.
  const invoke = ((name: string, args: WireArgs = {}, options: InvokeOptions = {}): Promise<unknown> => {
    const id = nextCall++;
    return new Promise<unknown>((resolve, reject) => {
      const raw = args instanceof ArrayBuffer || ArrayBuffer.isView(args);
      const used = raw
        ? []
        : Object.values(args)
            .filter((value): value is Channel<unknown> => value instanceof Channel)
            .map((channel) => channel.id);
      const list = options.into;
      const into = list && list.length > 0 ? { list, views: [...list] } : undefined;
      pending.set(id, { resolve, reject, channels: used, into });
      try {
        transport.post(
          raw
            ? { k: key, id, cmd: name, body: bodyOf(args as RawBody) }
            : { k: key, id, cmd: name, json: JSON.stringify(args) },
        );
      } catch (error) {
        settle(id);
        reject(String(error));
      }
    });
  }) as Invoke;

  return {
    invoke,
    channel<T>(onmessage?: (message: T) => void): Channel<T> {
      const channel = new Channel<T>(nextChannel++, onmessage);
      channels.set(channel.id, channel as Channel<unknown>);
      return channel;
    },
    deliver(id, kind, text, bytes) {
      if (kind === 'c') {
        channels.get(id)?.onmessage(JSON.parse(text));
        return;
      }
      const call = settle(id);
      if (!call) return;
      if (kind === 'e') call.reject(text);
      else if (kind === 'b') call.resolve(exactBuffer(bytes ?? new Uint8Array(0)));
      // Only the web extension says 'i', and only for a call that named arrays.
      else if (kind === 'i' && call.into) call.resolve(call.into.list);
      else if (kind === 'i') call.reject('Reply lost between processes');
      else if (kind === 'j') call.resolve(JSON.parse(text));
      else call.resolve(null);
    },
    destination(id) {
      return pending.get(id)?.into?.views;
    },
  };
}

interface HostWindow {
  __velkorIpcKey?: string;
  __velkorBridge?: Bridge;
  /** Given to our page by the host's web-process extension. */
  __velkorPost?: (call: BridgeCall) => void;
}

/**
 * The bridge to the VEL-KOR host this page runs in, created once by the page's entry module.
 * Outside the host (a plain browser) every call rejects.
 */
export function connectToHost(host: HostWindow): Bridge {
  const post = host.__velkorPost;
  const bridge = createBridge(
    {
      post(call) {
        if (!post) throw new Error('VEL-KOR host unavailable');
        post(call);
      },
    },
    host.__velkorIpcKey ?? '',
  );
  host.__velkorBridge = bridge;
  return bridge;
}

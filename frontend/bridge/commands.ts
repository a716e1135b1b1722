// Every native command the page calls, with its arguments and its reply as the host sends them:
// null for a bare success, a JSON value, or raw bytes (an ArrayBuffer). A raw body is the bytes
// of an ArrayBuffer or of a view on one. The host's command table and shell operations answer to
// exactly these names.
import type { Channel } from './channel';

export type RawBody = ArrayBuffer | ArrayBufferView;

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export interface Commands {
  'plugin:dialog|open': {
    args: { options: { filters: DialogFilter[]; multiple: false; directory: false } };
    /** The picked path, or null when the dialog was cancelled. */
    reply: string | null;
  };
  'plugin:dialog|save': {
    args: { options: { defaultPath: string; filters: DialogFilter[] } };
    reply: string | null;
  };
  /** Opens a picked path for reading; the reply is the handle's id. */
  'plugin:fs|open': { args: { path: string; options: { read: true } }; reply: number };
  /** Up to `len` bytes from the handle; empty at the end of the file. */
  'plugin:fs|read': { args: { rid: number; len: number }; reply: ArrayBuffer };
  'plugin:resources|close': { args: { rid: number }; reply: null };
  dsp_begin: { args: { id: number; rate: number; frames: number; minHz: number }; reply: null };
  /** The next chunk of the song: interleaved float stereo. */
  dsp_upload: { args: RawBody; reply: null };
  /** Separates; `progress` hears whole percentages from 0 to 100 before the reply. */
  dsp_run: { args: { id: number; progress: Channel<number> }; reply: null };
  /** `frames` frames of the four planes from `offset`, one plane after another. */
  dsp_read: { args: { id: number; offset: number; frames: number }; reply: ArrayBuffer };
  dsp_cancel: { args: { id: number }; reply: null };
  /** The player's fade curve as the host computes it. */
  dsp_fade: { args: Record<string, never>; reply: ArrayBuffer };
  content_name: { args: { uri: string }; reply: string | null };
  open_external: { args: { url: string }; reply: null };
  project_begin: { args: { path: string }; reply: null };
  project_chunk: { args: RawBody; reply: null };
  project_finish: { args: { commit: boolean }; reply: null };
}

export type CommandName = keyof Commands;
export type CommandArgs<N extends CommandName> = Commands[N]['args'];
export type CommandReply<N extends CommandName> = Commands[N]['reply'];

/** The commands that answer with raw bytes: only their replies can be copied into named arrays. */
export type RawReplyCommand = { [N in CommandName]: CommandReply<N> extends ArrayBuffer ? N : never }[CommandName];

// What the page's entry starts once and hands to the studio controller: the audio context (where
// the engine can make one), the one player on it (or on the page's audio element without one),
// the page's two workers behind their clients, and the MIDI reader, whose worker starts on the
// first MIDI file.
import { startTranscriptionPool, transcriptionPoolSize } from '../analysis/pitch-pool';
import { createTranscriptionClient, type TranscriptionClient } from '../analysis/transcription-client';
import type { AnalysisAudio } from '../import/decode-for-analysis';
import type { MidiLineReader } from '../import/midi-bassline';
import { createMidiWorkerReader } from '../import/midi-worker-reader';
import { createPlayer } from '../playback/create-player';
import { contextBuffers, createKickBodyClient, type KickBodyClient } from '../playback/kick-body-client';
import type { Player } from '../playback/player';
import { contextFactory } from '../playback/studio-player';

export interface PageServices {
  /** Absent where the engine has no Web Audio; the player then drives the media element. */
  context: AudioContext | undefined;
  player: Player;
  transcription: TranscriptionClient;
  /** The kick-body worker's client, feeding the player's blocks; only with an audio context. */
  kickBody: KickBodyClient | undefined;
  /** The reader `importMidiBassline` takes: off the page's thread, so a large file never freezes it. */
  midiReader: () => Promise<MidiLineReader>;
}

/** What the services take of the page's window. */
export interface ServicesPage extends AnalysisAudio {
  AudioContext?: typeof AudioContext;
  navigator?: { hardwareConcurrency?: number };
}

export function startPageServices(page: ServicesPage, media: HTMLMediaElement, clock: () => number): PageServices {
  const context = contextFactory(page.AudioContext)?.();
  const kickBody = context
    ? createKickBodyClient(
        new Worker(new URL('../playback/kick-body.worker.ts', import.meta.url), { type: 'module' }),
        { makeBuffer: contextBuffers(context) },
      )
    : undefined;
  const player = createPlayer(media, context, {
    wallClock: clock,
    ...(kickBody ? { requestKickBody: kickBody.requestKickBody } : {}),
  });
  const transcription = createTranscriptionClient(
    () =>
      startTranscriptionPool(
        transcriptionPoolSize(page.navigator?.hardwareConcurrency),
        () => new Worker(new URL('../analysis/transcription.worker.ts', import.meta.url), { type: 'module' }),
        () => new Worker(new URL('../analysis/pitch-search.worker.ts', import.meta.url), { type: 'module' }),
      ),
    page,
  );
  const midiReader = createMidiWorkerReader(
    () => new Worker(new URL('../import/midi-bassline.worker.ts', import.meta.url), { type: 'module' }),
  );
  return { context, player, transcription, kickBody, midiReader };
}

import { afterAll, afterEach, describe, expect, it, vi } from 'vitest';
import { MediaPlayer } from '../playback/media-player';
import { StudioPlayer } from '../playback/studio-player';
import { FakeAudioContext } from '../testing/fake-audio-graph';
import { FakeWorker } from '../testing/fake-worker';
import { startPageServices } from './page-services';

const media = () => new EventTarget() as unknown as HTMLMediaElement;

describe('startPageServices', () => {
  const started: string[] = [];
  vi.stubGlobal(
    'Worker',
    class extends FakeWorker<unknown, unknown> {
      constructor(url: URL) {
        super();
        started.push(url.pathname.split('/').at(-1)!);
      }
    },
  );
  afterEach(() => {
    started.length = 0;
  });
  afterAll(() => vi.unstubAllGlobals());

  it('plays through Web Audio with both workers where an audio context can be made', () => {
    const services = startPageServices({ AudioContext: FakeAudioContext as unknown as typeof AudioContext }, media(), () => 0);
    expect(services.player).toBeInstanceOf(StudioPlayer);
    expect(services.context).toBe((services.player as StudioPlayer).context);
    expect(services.kickBody).toBeDefined();
    expect(started.sort()).toEqual(['kick-body.worker.ts', 'transcription.worker.ts']);
    services.player.dispose();
  });

  it('starts the MIDI worker on the first MIDI file only', async () => {
    const services = startPageServices({}, media(), () => 0);
    expect(started).toEqual(['transcription.worker.ts']);
    await services.midiReader();
    await services.midiReader();
    expect(started).toEqual(['transcription.worker.ts', 'midi-bassline.worker.ts']);
  });

  it('plays the media element, with the transcription worker alone, without an audio context class', () => {
    const services = startPageServices({}, media(), () => 0);
    expect(services.player).toBeInstanceOf(MediaPlayer);
    expect([services.context, services.kickBody]).toEqual([undefined, undefined]);
    expect(started).toEqual(['transcription.worker.ts']);
  });
});

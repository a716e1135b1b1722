import { describe, expect, it } from 'vitest';
import { defaultMixer } from '../model/mixer-state';
import { MediaPlayer } from './media-player';

/** The parts of an audio element the fallback uses. */
class FakeMedia extends EventTarget {
  currentTime = 0;
  paused = true;
  seeking = false;
  ended = false;
  muted = false;
  volume = 1;
  playbackRate = 1;
  preservesPitch = false;
  src = '';
  refusePlay = false;
  async play() {
    if (this.refusePlay) throw new DOMException('no', 'NotAllowedError');
    this.paused = false;
    this.dispatchEvent(new Event('play'));
  }
  pause() {
    this.paused = true;
    this.dispatchEvent(new Event('pause'));
  }
  removeAttribute(name: string) {
    if (name === 'src') this.src = '';
  }
  tick(t: number) {
    this.currentTime = t;
    this.dispatchEvent(new Event('timeupdate'));
  }
}

function setup() {
  const media = new FakeMedia();
  const revoked: string[] = [];
  let made = 0;
  const player = new MediaPlayer(media as unknown as HTMLMediaElement, {
    create: () => `blob:${++made}`,
    revoke: (url) => revoked.push(url),
  });
  const events: string[] = [];
  for (const name of ['play', 'pause', 'ended', 'error', 'seeked']) player.addEventListener(name, () => events.push(name));
  player.load({ bassKicks: [], subtract: false }, new Blob(['x']), 10);
  return { media, player, events, revoked };
}

describe('media element player', () => {
  it('points the element at a new object URL and revokes the old one', () => {
    const { media, player, revoked } = setup();
    expect(media.src).toBe('blob:1');
    player.load({ bassKicks: [], subtract: false }, new Blob(['y']), 10);
    expect(media.src).toBe('blob:2');
    expect(revoked).toEqual(['blob:1']);
  });

  it('asks a file given as a function for it, and starts a load given a place there', () => {
    const { media, player } = setup();
    let asked = 0;
    player.load({ bassKicks: [], subtract: false }, () => (asked++, new Blob(['z'])), 10, 4.5);
    expect(asked).toBe(1);
    expect(media.src).toBe('blob:2');
    expect(media.currentTime).toBe(4.5);
  });

  it('starts at the loop position, and at the start when standing at the end', async () => {
    const { media, player } = setup();
    media.currentTime = 10;
    await player.play();
    expect(media.currentTime).toBe(0);
    player.pause();
    player.setLoop({ start: 2, end: 4 });
    media.currentTime = 7;
    await player.play();
    expect(media.currentTime).toBe(2);
  });

  it('jumps back to the loop start on time updates past the loop end', async () => {
    const { media, player } = setup();
    player.setLoop({ start: 2, end: 4 });
    await player.play();
    media.tick(4.05);
    expect(media.currentTime).toBe(2);
  });

  it('stops at the track length without a loop and emits "ended"', async () => {
    const { media, player, events } = setup();
    await player.play();
    media.tick(10.2);
    expect(media.paused).toBe(true);
    expect(media.currentTime).toBe(10);
    expect(events).toEqual(['play', 'pause', 'ended']);
  });

  it('plays again when the element ends inside a loop, and reports a refusal', async () => {
    const { media, player, events } = setup();
    player.setLoop({ start: 2, end: 9.99 });
    await player.play();
    media.refusePlay = true;
    media.dispatchEvent(new Event('ended'));
    await Promise.resolve();
    await Promise.resolve();
    expect(media.currentTime).toBe(2);
    expect(events).toEqual(['play', 'error']);
  });

  it('maps tempo, mix and the clock to the element', async () => {
    const { media, player } = setup();
    await player.setTempo(0.5);
    expect([media.playbackRate, media.preservesPitch]).toEqual([0.5, true]);
    player.mix({ ...defaultMixer(), backing: true, bass: true }, false);
    expect(media.muted).toBe(true);
    player.mix({ ...defaultMixer(), bassTrim: 6 }, false);
    expect([media.muted, media.volume]).toEqual([false, 1]);
    player.mix({ ...defaultMixer(), bassTrim: -6 }, false);
    expect(media.volume).toBeCloseTo(0.501, 3);
    media.currentTime = 3;
    expect(player.timeAt(1)).toBe(2.5);
    expect(player.timeAt(0)).toBe(3);
    expect(await player.clip(new Blob())).toBeUndefined();
  });
});

// The page's one player: the Web Audio player on the page's audio context, or the media element
// where no audio context could be made.
import { MediaPlayer } from './media-player';
import type { Player } from './player';
import { StudioPlayer, type StudioPlayerOptions } from './studio-player';

export function createPlayer(
  media: HTMLMediaElement,
  context: AudioContext | undefined,
  options: Omit<StudioPlayerOptions, 'context'>,
): Player {
  return context ? new StudioPlayer({ ...options, context }) : new MediaPlayer(media);
}

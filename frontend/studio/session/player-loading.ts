// Handing the session's tracks to the player: the full song, the backing, the bass track and the
// kick stem, whether the bass can be taken out of the song, and the mixer over them.
import type { PlayerSources } from '../../playback/stem-variants';
import type { Studio } from '../studio';
import { stemMatchesMix } from './track-fit';
import { byId } from '../views/by-id';

export type PlayerLoadingDeps = Pick<Studio, 'session' | 'player' | 'applyMix' | 'showPlayState'>;

/** Loads the session's tracks into the player; with `at`, moves it there in the same start. */
export function createPlayerLoading(doc: Document, deps: PlayerLoadingDeps): Pick<Studio, 'loadPlayer'> {
  const { session, player, applyMix, showPlayState } = deps;
  const transportIds = ['seek', 'overview-seek', 'play', 'tracks-play', 'tracks-stop'];
  const transport = transportIds.map((id) => byId<HTMLInputElement | HTMLButtonElement>(doc, id));

  function loadPlayer(at?: number): void {
    const { mix, backing, guide, kick } = session;
    const sources: PlayerSources = { bassKicks: session.bassKicks, subtract: stemMatchesMix(session) };
    if (mix?.playClip) sources.full = { clip: mix.playClip, kick: mix.kick };
    if (backing?.playClip) sources.separate = { clip: backing.playClip, kick: backing.kick };
    if (guide?.playClip) sources.bass = guide.playClip;
    if (kick?.playClip) sources.kick = kick.playClip;
    // Asked for only by the media element: a re-rendered guide builds its clip when read.
    player.load(sources, () => mix?.file ?? backing?.file ?? guide?.clip, session.duration, at);
    applyMix();
    for (const control of transport) control.disabled = false;
    showPlayState();
  }

  return { loadPlayer };
}

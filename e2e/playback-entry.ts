// What the playback end-to-end tests and the variants benchmark load into the real page.
export { openClipReader } from '../frontend/playback/clip-reader';
export { loadNativeFade, fadeInCurve, fadeOutCurve } from '../frontend/playback/playback-fade';
export { createKickBodyClient } from '../frontend/playback/kick-body-client';
export {
  buildBlockVariants,
  emptyPlayerSources,
  pageVariantEngine,
  renderLowShelf,
  stemVariantNames,
} from '../frontend/playback/stem-variants';
export { encodeWavFloat32 } from '../frontend/dsp/wav-writer';

import * as fade from '../frontend/playback/playback-fade';
/** Live view of the module's curves (an IIFE export would copy them once). */
export const currentFade = () => ({ fadeIn: fade.fadeInCurve, fadeOut: fade.fadeOutCurve });

// The studio player and what its tests drive it with.
export { StudioPlayer, contextFactory, mixLevels } from '../frontend/playback/studio-player';
export { createPlayer } from '../frontend/playback/create-player';
export { TempoRoute } from '../frontend/playback/tempo-route';
export { GainPool } from '../frontend/playback/gain-pool';
export { default as SignalsmithStretch } from 'signalsmith-stretch';
export { defaultMixer } from '../frontend/model/mixer-state';
export { setFadeCurve } from '../frontend/playback/playback-fade';
export {
  passThroughStretch,
  renderPlayerOffline,
  seamDeviation,
  signalBlocks,
  sineResidualAround,
  toneOf,
} from './player-probes';

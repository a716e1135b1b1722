import { describe, expect, it } from 'vitest';
import { layerViolation } from './layers';

describe('layerViolation', () => {
  const cases: [from: string, to: string, kept: boolean][] = [
    ['main.ts', 'studio/studio.ts', true],
    ['studio/studio.ts', 'studio/views/timeline.ts', true],
    ['studio/views/timeline.ts', 'studio/session/session-state.ts', false],
    ['studio/views/timeline.ts', 'model/loop.ts', true],
    ['analysis/transcription-client.ts', 'import/decode-for-analysis.ts', true],
    ['import/decode-for-analysis.ts', 'analysis/transcription-client.ts', false],
    ['project/project-document.ts', 'analysis/transcription-client.ts', false],
    ['playback/stem-variants.ts', 'dsp/kick-shaping.ts', true],
    ['dsp/kick-shaping.ts', 'model/kick-records.ts', true],
    ['model/kick-records.ts', 'dsp/signal-helpers.ts', false],
    ['text/text.ts', 'bridge/invoke.ts', false],
    ['model/loop.ts', 'studio/studio.ts', false],
    ['playback/studio-player.test.ts', 'testing/fake-audio.ts', true],
    ['playback/studio-player.ts', 'testing/fake-audio.ts', false],
    ['testing/project-defects.ts', 'testing/project-test-data.ts', true],
    ['playback/player.ts', 'newfolder/thing.ts', false],
  ];
  it.each(cases)('%s importing %s keeps the layers: %s', (from, to, kept) => {
    expect(layerViolation(from, to) === null).toBe(kept);
  });
});

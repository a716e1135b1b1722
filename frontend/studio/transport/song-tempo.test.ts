// @vitest-environment happy-dom
import { afterEach, describe, expect, it } from 'vitest';
import { startTestStudio } from '../../testing/studio-test-services';
import { createTooltips } from '../layout/tooltips';

afterEach(() => {
  document.body.innerHTML = '';
});

const $ = (id: string) => document.getElementById(id)!;

describe('song tempo', () => {
  it('shows an estimate with "~", the tempo at other speeds, and nothing without a tempo', () => {
    const { studio } = startTestStudio();
    studio.setSongBpm(92.5);
    expect($('tempo-bpm').textContent).toBe('~92.5 BPM');
    studio.showTempo(80);
    expect($('tempo-reset').textContent).toBe('80%');
    expect($('tempo-bpm').textContent).toBe('74 BPM');
    expect($('tempo-bpm').title).toBe('Song tempo: ~92.5 BPM · at 80%: 74 BPM');
    expect($('master-tempo').getAttribute('aria-valuetext')).toBe('80% · 74 BPM');
    studio.setSongBpm(undefined);
    expect($('tempo-bpm').hidden).toBe(true);
    expect($('tempo-bpm').getAttribute('title') ?? '').toBe('');
    expect($('master-tempo').getAttribute('aria-valuetext')).toBe('100%');
  });

  it('a beat grid sets the tempo to one decimal; clearing it keeps the tempo as an estimate', () => {
    const { studio } = startTestStudio();
    studio.applyBeatGrid({ anchorTime: 0.1, beatSeconds: 60 / 121.37, beatsPerBar: 4 });
    expect(studio.session.bpm).toBe(121.4);
    expect($('tempo-bpm').textContent).toBe('121.4 BPM');
    expect($('grid-clear').hidden).toBe(false);
    studio.applyBeatGrid(undefined);
    expect($('tempo-bpm').textContent).toBe('~121.4 BPM');
    expect($('grid-clear').hidden).toBe(true);
  });

  it('gives no parked hint back once the song has no tempo', async () => {
    const { studio } = startTestStudio();
    const tooltips = createTooltips(document);
    studio.setSongBpm(92.5);
    tooltips.setTooltips(false);
    studio.setSongBpm(undefined);
    // The hint switch's watcher answers after the current task.
    await new Promise((resolve) => setTimeout(resolve, 0));
    tooltips.setTooltips(true);
    tooltips.dispose();
    expect($('tempo-bpm').getAttribute('title') ?? '').toBe('');
  });
});

// ./bench edit-note: only the note editor's save of ./bench studio, over more saves and with the
// medians beside the p95s, so that a change to the save's path can be compared in alternating runs
// without the whole studio bench.

import { launchApp } from '../../e2e/harness/app';
import { noteEditSamples, p95 } from './studio-mixer';

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]!;

const app = await launchApp();
let samples: Awaited<ReturnType<typeof noteEditSamples>>;
try {
  samples = await noteEditSamples(app, Number(process.argv[2] ?? 60));
} finally {
  await app.close();
}
const figures: Record<string, number> = {
  edit_note_ms: p95(samples.times),
  edit_note_script_ms: p95(samples.scripts),
  edit_note_layout_ms: p95(samples.layouts),
  edit_note_frame_ms: p95(samples.frames),
  edit_note_median_ms: median(samples.times),
  edit_note_script_median_ms: median(samples.scripts),
  edit_note_layout_median_ms: median(samples.layouts),
};
for (const [key, value] of Object.entries(figures)) console.log(`${key}: ${Math.round(value * 1000) / 1000}`);

// One frame update of fretboard, look-ahead and timeline over a 12-minute line of about 3,000 notes,
// for 600 animation frames of playback in WebKitGTK (the development page of the views in MiniBrowser).
// Prints the per-frame update time including the style and layout it forces, and the element-tree
// mutations of the timeline lanes and overview in frames where the window did not move.
import { openDevPages } from '../../e2e/harness/dev-page';

const page = await openDevPages({ fineClock: true });
try {
  // Arguments: "--parts" also times each view's update and the style and layout it forces on its own;
  // anything else adds query parameters of the development page (for example "neck=vertical").
  const args = process.argv.slice(2);
  const parts = args.includes('--parts');
  const query = args.find((arg) => arg !== '--parts') ?? '';
  await page.open(`dev/views.html${query ? `?${query}` : ''}`);
  await page.run<void>(`window.velkorBench = window.velkorViews.frameBench({ parts: ${parts} })`);
  // Batches of 50 frames: a loaded machine paints slowly, and one script call must not run for minutes.
  for (let done = 0; done < 600; done += 50) await page.run<number>('return window.velkorBench.step(50)');
  const figures = await page.run<Record<string, number>>('return window.velkorBench.finish()');
  for (const [key, value] of Object.entries(figures)) {
    console.log(`${key}: ${Number.isInteger(value) ? value : value.toFixed(3)}`);
  }
} finally {
  await page.close();
}

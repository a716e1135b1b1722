// One frame update of fretboard, look-ahead and timeline over a 12-minute line of about 3,000 notes,
// for 600 animation frames of playback in WebKitGTK (the development page of the views in MiniBrowser).
// Prints the per-frame update time including the style and layout it forces, the element-tree
// mutations of the timeline lanes and overview in frames where the window did not move, and the rate
// at which frames were shown against a reference page run in the same browser and window: 60 dots
// changing opacity and transform over 1200 × 300, what the engine manages here with nothing of ours.
// Both are run once with the engine's default painting and once painting on the CPU.
import { openDevPages } from '../../e2e/harness/dev-page';
import { launchApp } from '../../e2e/harness/app';
import { click, waitFor } from '../../e2e/harness/studio-page';

const frames = 600;
// Batches of 50 frames: a loaded machine paints slowly, and one script call must not run for minutes.
const batch = 50;

// Arguments: "--parts" also times each view's update and the style and layout it forces on its own;
// "--studio" also counts the frames the app shows while it plays its demo phrase and then paused with
// its audio input open (the app must be built), with either painting; "--studio-only" counts only
// those, with the app's own painting and through GL; "--features=+Name,-Other" switches the engine's features in the browser of the development
// and reference pages alike (the app keeps its own); anything else adds query parameters of the
// development page (for example "neck=vertical").
const args = process.argv.slice(2);
const parts = args.includes('--parts');
const studioOnly = args.includes('--studio-only');
const features = args.filter((arg) => arg.startsWith('--features='));
const query = args.find((arg) => !arg.startsWith('--')) ?? '';

async function measure(env: Record<string, string>): Promise<{ reference: number; views: Record<string, number> }> {
  const page = await openDevPages({ fineClock: true, env, args: features });
  try {
    await page.open('dev/reference.html');
    await page.run<void>('window.velkorBench = window.velkorReference.bench()');
    for (let done = 0; done < frames; done += batch) await page.run<number>(`return window.velkorBench.step(${batch})`);
    const reference = await page.run<number>('return window.velkorBench.framesPerSecond()');

    await page.open(`dev/views.html${query ? `?${query}` : ''}`);
    await page.run<void>(`window.velkorBench = window.velkorViews.frameBench({ parts: ${parts} })`);
    for (let done = 0; done < frames; done += batch) await page.run<number>(`return window.velkorBench.step(${batch})`);
    const views = await page.run<Record<string, number>>('return window.velkorBench.finish()');
    return { reference, views };
  } finally {
    await page.close();
  }
}

const countFrames = (ms: number) => `
  let frames = 0;
  const began = performance.now();
  while (performance.now() - began < ${ms}) {
    await new Promise((resolve) => requestAnimationFrame(resolve));
    frames += 1;
  }
  return (frames / (performance.now() - began)) * 1000;`;

/**
 * The whole studio in the app: animation frames shown per second over 4 s while it plays its demo
 * phrase, then over 2 s paused, with the audio input the first click opened still reporting.
 */
async function measureStudio(env: Record<string, string> = {}): Promise<{ playing: number; rest: number }> {
  const app = await launchApp({ env });
  try {
    await click(app, '#play');
    await waitFor(app, `document.getElementById('play').hasAttribute('data-playing')`);
    // The player's first second warms its output up; the phrase lasts longer than this run.
    await new Promise((resolve) => setTimeout(resolve, 1000));
    const playing = await app.run<number>(countFrames(4000));
    await click(app, '#play');
    await waitFor(app, `!document.getElementById('play').hasAttribute('data-playing')`);
    const rest = await app.run<number>(countFrames(2000));
    return { playing, rest };
  } finally {
    await app.close();
  }
}

const print = (key: string, value: number) => console.log(`${key}: ${Number.isInteger(value) ? value : value.toFixed(3)}`);

// The app's own choice of painting (on the CPU where GL is software, as under the test display), and
// painting through GL whatever GL is.
if (studioOnly) {
  for (const [suffix, env] of [['', {}], ['_gl_paint', { WEBKIT_SKIA_ENABLE_CPU_RENDERING: '0' }]] as const) {
    const studio = await measureStudio(env);
    print(`studio_frames_per_second${suffix}`, studio.playing);
    print(`studio_rest_frames_per_second${suffix}`, studio.rest);
  }
  process.exit(0);
}

console.log(`features: ${features.map((arg) => arg.slice('--features='.length)).join(',') || "the engine's defaults"}`);
const gpu = await measure({});
for (const [key, value] of Object.entries(gpu.views)) print(key, value);
print('reference_frames_per_second', gpu.reference);
print('ceiling_ratio', gpu.views.frames_per_second / gpu.reference);
if (args.includes('--studio')) {
  const studio = await measureStudio();
  print('studio_frames_per_second', studio.playing);
  print('studio_ceiling_ratio', studio.playing / gpu.reference);
  print('studio_rest_frames_per_second', studio.rest);
}

const cpu = await measure({ WEBKIT_SKIA_ENABLE_CPU_RENDERING: '1' });
print('reference_frames_per_second_cpu_paint', cpu.reference);
print('frames_per_second_cpu_paint', cpu.views.frames_per_second);
print('ceiling_ratio_cpu_paint', cpu.views.frames_per_second / cpu.reference);
if (args.includes('--studio')) {
  const studio = await measureStudio({ WEBKIT_SKIA_ENABLE_CPU_RENDERING: '1' });
  print('studio_frames_per_second_cpu_paint', studio.playing);
  print('studio_ceiling_ratio_cpu_paint', studio.playing / cpu.reference);
  print('studio_rest_frames_per_second_cpu_paint', studio.rest);
}

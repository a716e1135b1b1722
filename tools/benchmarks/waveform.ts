// One redraw of a timeline waveform canvas, drawing its bars and showing them as its lane's image, in
// WebKitGTK (the development page of the views in MiniBrowser): the main lane at a new 8-second window
// and the overview over the whole song, each 40 times, at pixel ratios 1 and 2. The peaks are a
// 4-minute song's at 100 a second, drawn under bass peaks. Prints the median, p90 and max of each, and
// the canvas sizes and the lane image's kind.
import { openDevPages } from '../../e2e/harness/dev-page';

const redraws = 40;

interface Timing {
  size: string;
  image: string;
  times: number[];
}

const page = await openDevPages({ fineClock: true });
try {
  await page.open('dev/views.html');
  const timings = await page.run<[string, Timing][]>(`
    const waveform = await import('/studio/views/timeline-waveform-canvas.ts');
    let seed = 7;
    const random = () => (seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648;
    const duration = 240;
    const peaks = new Float32Array(duration * 100);
    const bassPeaks = new Float32Array(peaks.length);
    for (let i = 0; i < peaks.length; i++) {
      peaks[i] = 0.2 + 0.7 * random();
      bassPeaks[i] = 0.1 + 0.4 * random();
    }
    const data = { peaks, bassPeaks, duration };
    const lanes = {
      main: { canvas: document.getElementById('waveform'), palette: waveform.mainPalette },
      overview: { canvas: document.getElementById('overview-waveform'), palette: waveform.overviewPalette },
    };
    const timings = [];
    for (const ratio of [1, 2]) {
      for (const [name, { canvas, palette }] of Object.entries(lanes)) {
        const look = waveform.waveformLook(document, palette, ratio);
        const times = [];
        // One more than counted: the first redraw at a ratio also sizes the canvas.
        for (let i = 0; i <= ${redraws}; i++) {
          // A new window of the main lane each time; the overview's range moves by a hair, enough
          // for it to draw again.
          const [from, length] = name === 'main' ? [8 * (i % 29), 8] : [i * 1e-9, duration];
          const began = performance.now();
          waveform.drawWaveformCanvas(canvas, data, look, from, length);
          if (i > 0) times.push(performance.now() - began);
          await new Promise((resolve) => requestAnimationFrame(resolve));
        }
        // The URL's scheme, and a data URL's type.
        const url = getComputedStyle(canvas.parentElement).backgroundImage.slice(5);
        const image = url.slice(0, url.startsWith('data:') ? url.indexOf(';') : url.indexOf(':'));
        timings.push([name + '_ratio' + ratio, { size: canvas.width + 'x' + canvas.height, image, times }]);
      }
    }
    return timings;`);
  const at = (sorted: number[], p: number) => sorted[Math.min(sorted.length - 1, Math.ceil(p * sorted.length) - 1)];
  for (const [name, { size, image, times }] of timings) {
    const sorted = [...times].sort((a, b) => a - b);
    console.log(`${name}_pixels: ${size}`);
    console.log(`${name}_image: ${image}`);
    for (const [key, value] of [['median', at(sorted, 0.5)], ['p90', at(sorted, 0.9)], ['max', sorted.at(-1)!]] as const) {
      console.log(`${name}_${key}_ms: ${value.toFixed(2)}`);
    }
  }
} finally {
  await page.close();
}

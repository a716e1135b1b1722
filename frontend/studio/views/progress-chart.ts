// The practice log's progress chart: the in-tune share and the matched share of every session,
// oldest first, as two lines across the canvas.
import type { PracticeSession } from '../../input/practice-sessions';

export interface ChartPoint {
  x: number;
  y: number;
}

export interface ProgressChart {
  guides: Array<{ label: string; y: number }>;
  inTune: ChartPoint[];
  matched: ChartPoint[];
}

const margin = 9;
const left = 36;
const rightMargin = 7;

/** Geometry of the chart in client pixels; `sessions` newest first as the log keeps them. */
export function progressChart(sessions: readonly PracticeSession[], width: number, height: number): ProgressChart {
  const yOf = (v: number) => margin + (1 - v) * (height - 2 * margin);
  const oldestFirst = [...sessions].reverse();
  const n = oldestFirst.length;
  const xOf = (i: number) => left + (width - left - rightMargin) * (n === 1 ? 0.5 : i / (n - 1));
  const chart: ProgressChart = {
    guides: [0, 0.5, 1].map((v) => ({ label: `${v * 100}%`, y: yOf(v) })),
    inTune: [],
    matched: [],
  };
  oldestFirst.forEach((session, i) => {
    chart.inTune.push({ x: xOf(i), y: yOf(session.inTune / session.notes) });
    if (session.compared > 0) chart.matched.push({ x: xOf(i), y: yOf(session.matched / session.compared) });
  });
  return chart;
}

const colours = { label: '#c4aea3', guide: '#54372e', inTune: '#e9b47e', matched: '#a9dac0' };

/** Sizes the canvas to its client size at up to twice the pixel ratio and draws the chart. */
export function drawProgressChart(canvas: HTMLCanvasElement, sessions: readonly PracticeSession[], pixelRatio: number): void {
  const width = canvas.clientWidth;
  const height = canvas.clientHeight;
  const context = canvas.getContext('2d');
  if (!context || !width || sessions.length === 0) return;
  const scale = Math.min(2, pixelRatio || 1);
  canvas.width = Math.round(width * scale);
  canvas.height = Math.round(height * scale);
  context.setTransform(scale, 0, 0, scale, 0, 0);
  context.clearRect(0, 0, width, height);
  context.font = '10px monospace';
  const chart = progressChart(sessions, width, height);
  for (const guide of chart.guides) {
    context.fillStyle = colours.label;
    context.fillText(guide.label, 1, guide.y + 3);
    context.fillStyle = colours.guide;
    context.fillRect(32, guide.y, width - 34, 1);
  }
  for (const [points, colour] of [
    [chart.inTune, colours.inTune],
    [chart.matched, colours.matched],
  ] as const) {
    if (points.length === 0) continue;
    context.strokeStyle = colour;
    context.fillStyle = colour;
    context.lineWidth = 2;
    context.beginPath();
    points.forEach((p, i) => (i === 0 ? context.moveTo(p.x, p.y) : context.lineTo(p.x, p.y)));
    context.stroke();
    for (const p of points) {
      context.beginPath();
      context.arc(p.x, p.y, 2.7, 0, 2 * Math.PI);
      context.fill();
    }
  }
}

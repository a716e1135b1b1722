// Development page for the frame benchmark: what this engine manages in this window with nothing of
// ours in it. 60 absolutely positioned 12-pixel dots over a 1200 × 300 area change their opacity and
// transform on every animation frame; the views' frame rate is reported against this page's.

import { stepFrames } from './step-frames';

const count = 60;
const area = document.createElement('div');
area.style.cssText = 'position: relative; width: 1200px; height: 300px; background: #1b100d;';
const dots = Array.from({ length: count }, (_, i) => {
  const dot = document.createElement('div');
  dot.style.cssText = `position: absolute; left: ${(i % 20) * 60}px; top: ${Math.floor(i / 20) * 100}px;
    width: 12px; height: 12px; border-radius: 50%; background: #fb4935;`;
  area.append(dot);
  return dot;
});
document.body.style.margin = '0';
document.body.style.background = '#0e0706';
document.body.append(area);

const update = (frame: number) => {
  dots.forEach((dot, i) => {
    const phase = (frame + i * 7) / 30;
    dot.style.transform = `translate(${Math.sin(phase) * 24}px, ${Math.cos(phase) * 40}px)`;
    dot.style.opacity = String(0.5 + 0.5 * Math.sin(phase * 1.3));
  });
  // Timed like the views' frames, which force their style and layout.
  void document.body.offsetHeight;
};

Object.assign(window, { velkorReference: { bench: () => stepFrames(update) } });
document.documentElement.dataset.ready = 'true';

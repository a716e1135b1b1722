// The page's main-thread gaps during a flow, as a user feels them: a 50 ms timer in the page notes
// how long each of its turns came late. Armed by a click on the flow's button and disarmed a while
// after a stage text appears, so that work the flow leaves for just after its end still counts; each
// gap over 100 ms is kept with the stage and percent shown around it.

import type { RunningApp } from '../../e2e/harness/app';

export interface Stalls {
  longestMs: number;
  /** Gaps over 100 ms: length, the stage and percent before and after it, its end on the page clock. */
  gaps: Array<{ ms: number; before: string; after: string; at: number }>;
}

/** How long the probe keeps counting after the end text shows: the studio must stay answering then too. */
export const settleMs = 3000;

/** Arms on a click of `#${buttonId}`, disarms `settleMs` after `#${stageId}` reads `endText`. */
export function installStallProbe(app: RunningApp, buttonId: string, stageId: string, percentId: string, endText: string): Promise<void> {
  return app.run(`
    const stage = document.getElementById(${JSON.stringify(stageId)});
    const percent = document.getElementById(${JSON.stringify(percentId)});
    const shown = () => stage.textContent + ' ' + percent.textContent;
    const stalls = (window.__stalls = { longestMs: 0, gaps: [] });
    let armed = false;
    let endedAt = null;
    let last = performance.now();
    let lastShown = '';
    setInterval(() => {
      const now = performance.now();
      const gap = now - last;
      last = now;
      if (armed) {
        stalls.longestMs = Math.max(stalls.longestMs, gap);
        if (gap > 100) stalls.gaps.push({ ms: Math.round(gap), before: lastShown, after: shown(), at: Math.round(now) });
        if (endedAt === null && stage.textContent === ${JSON.stringify(endText)}) endedAt = now;
        if (endedAt !== null && now - endedAt >= ${settleMs}) armed = false;
      }
      lastShown = shown();
    }, 50);
    document.addEventListener('click', (event) => {
      if (event.target.id === ${JSON.stringify(buttonId)}) {
        armed = true;
        endedAt = null;
        last = performance.now();
      }
    }, { capture: true });`);
}

export function readStalls(app: RunningApp): Promise<Stalls> {
  return app.run('return window.__stalls;');
}

// The mixer's figures of ./bench studio, measured in the running app:
// - tempo_change_ms: from the tempo slider's release (its change event) to the moment the new
//   tempo leaves the stretch node (the output time the player schedules it for, converted to the
//   page clock, plus the context's output latency); p95 over 50 changes while the demo plays.
//   tempo_change_lead_ms and tempo_stretch_latency_ms split it: how far ahead the player schedules
//   the change, and the stretch node's own latency, which the change waits for in any case.
// - edit_note_ms: from the note form's submit to the fingering, note table, timeline and cards
//   redrawn with style and layout done; p95 over 20 saves on a 3,000-note MIDI line (so the
//   synthesized guide is rendered again as well). The pitch is picked in the form, and drawn, in
//   a frame before each save, as a user picks it before pressing Save. edit_note_frame_ms: from
//   the submit to the start of the frame after the one that shows the save (the second animation
//   frame), with the note list open over the studio: what the user waits for to see it. edit_note_script_ms and
//   edit_note_layout_ms split edit_note_ms (p95 each): the save's own script, and the style and
//   layout the engine then does for what it wrote.
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launchApp, type RunningApp } from '../../e2e/harness/app';
import { tapStretch } from '../../e2e/harness/stretch-tap';
import { click, importBassTrack, scrollNoteList, waitFor } from '../../e2e/harness/studio-page';
import { midiFile, note, tempo } from '../../frontend/testing/midi-test-files';

export function p95(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.ceil(0.95 * sorted.length) - 1)]!;
}

async function measureTempoChange(app: RunningApp, changes = 50): Promise<Record<string, number>> {
  await app.run(tapStretch);
  // The engine holds its clock up at the first sound and catches up in a burst: let that pass.
  await click(app, '#play');
  await waitFor(app, `Number(document.getElementById('seek').value) > 1.5`);
  const times: number[] = [];
  let lead = 0;
  for (let i = 0; i < changes; i++) {
    const ms = await app.run<number | null>(
      `const slider = document.getElementById('master-tempo');
       const tap = window.__stretchTap;
       const seen = tap.schedules.length;
       slider.value = String(arguments[0]);
       const t0 = performance.now();
       slider.dispatchEvent(new Event('change'));
       for (let k = 0; k < 200 && tap.schedules.length === seen; k++) await new Promise((r) => setTimeout(r, 2));
       const s = tap.schedules[seen];
       if (!s) return null;
       const latency = Number.isFinite(tap.node.context.outputLatency) ? tap.node.context.outputLatency : 0;
       return s.wall + (s.output - s.now + latency) * 1000 - t0;`,
      i % 2 === 0 ? 80 : 90,
    );
    if (ms === null) throw new Error('the player scheduled no tempo change');
    times.push(ms);
    lead = Math.max(lead, await app.run<number>(`const s = window.__stretchTap.schedules.at(-1); return (s.output - s.now) * 1000;`));
    // The demo is 8 s long: keep it playing.
    await app.run(`const seek = document.getElementById('seek'); if (Number(seek.value) > 6) { seek.value = '0'; seek.dispatchEvent(new Event('input')); }`);
    await new Promise((resolve) => setTimeout(resolve, 150));
  }
  await click(app, '#play');
  const latency = await app.run<number>(`return 1000 * await window.__stretchTap.node.latency();`);
  return { tempo_change_ms: p95(times), tempo_change_lead_ms: lead - latency, tempo_stretch_latency_ms: latency };
}

/** A 3,000-note line of 11.5 minutes as a Standard MIDI File. */
function longLine(): Uint8Array {
  const events = [tempo(0, 120)];
  const walk = [28, 31, 33, 35, 38, 40, 43, 45, 47, 50, 52, 55, 57, 59, 62, 64];
  for (let i = 0; i < 3000; i++) events.push(...note(i * 220, 180, walk[(i * 7) % walk.length]!));
  return midiFile([events], { division: 480 });
}

/** Each save's times in milliseconds: submit to laid out, its script, the style and layout after it, submit to shown. */
export async function noteEditSamples(
  app: RunningApp,
  saves: number,
): Promise<{ times: number[]; scripts: number[]; layouts: number[]; frames: number[] }> {
  const folder = mkdtempSync(join(tmpdir(), 'velkor-bench-'));
  try {
    const path = join(folder, 'long-line.mid');
    writeFileSync(path, longLine());
    await importBassTrack(app, path);
    await click(app, '#open-transcript');
    await scrollNoteList(app, 1500);
    await click(app, '#note-rows button[data-note="1500"]');
    const times: number[] = [];
    const scripts: number[] = [];
    const frames: number[] = [];
    for (let i = 0; i < saves; i++) {
      const { script, laidOut, shown } = await app.run<{ script: number; laidOut: number; shown: number }>(
        `document.getElementById('pitch').value = arguments[0];
         // The pitch is chosen before the save, and that frame draws the new choice; a save in the
         // same task would have the engine lay out the select inside the submit's validation.
         await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
         const t0 = performance.now();
         document.getElementById('note-form').requestSubmit();
         const script = performance.now() - t0;
         // Style and layout of everything the save redrew.
         void document.getElementById('studio').offsetHeight;
         const t1 = performance.now();
         const frame = () => new Promise((r) => requestAnimationFrame(r));
         await frame();
         await frame();
         const t2 = performance.now();
         await new Promise((r) => setTimeout(r, 0));
         return { script, laidOut: t1 - t0, shown: t2 - t0 };`,
        String(i % 2 === 0 ? 41 : 43),
      );
      times.push(laidOut);
      scripts.push(script);
      frames.push(shown);
    }
    await app.run(`document.getElementById('transkrypcja').close();`);
    return { times, scripts, layouts: times.map((time, i) => time - scripts[i]!), frames };
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
}

export async function measureNoteEdit(app: RunningApp, saves = 20): Promise<Record<string, number>> {
  const { times, scripts, layouts, frames } = await noteEditSamples(app, saves);
  return {
    edit_note_ms: p95(times),
    edit_note_script_ms: p95(scripts),
    edit_note_layout_ms: p95(layouts),
    edit_note_frame_ms: p95(frames),
  };
}

export async function benchMixer(): Promise<Record<string, number>> {
  const app = await launchApp();
  try {
    return { ...(await measureTempoChange(app)), ...(await measureNoteEdit(app)) };
  } finally {
    await app.close();
  }
}

import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchApp, type RunningApp } from './harness/app';
import { fixtureSong } from './harness/fixtures';
import { importFile } from './harness/flow-steps';
import { auditLayout, type LayoutFault } from './harness/layout-audit';

// The window sizes users' screens have, from a large monitor down to the smallest window the host
// allows, and a low landscape one.
const sizes = [
  [1920, 1080],
  [1440, 900],
  [1366, 768],
  [1280, 800],
  [1280, 720],
  [1024, 700],
  [900, 420],
  [800, 600],
  [600, 900],
  [400, 800],
  [360, 420],
] as const;

interface SizeFaults {
  size: string;
  faults: LayoutFault[];
  board: { width: number; height: number };
}

const settle = `await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));`;

const readBoard = `const b = document.getElementById('fretboard').getBoundingClientRect();
  return { width: Math.round(b.width), height: Math.round(b.height) };`;

describe('the studio at every window size', () => {
  let app: RunningApp;

  beforeAll(async () => {
    app = await launchApp();
  });

  afterAll(async () => {
    await app?.close();
  });

  async function chooseLanguage(language: 'en' | 'pl'): Promise<void> {
    await app.run(
      `const select = document.getElementById('layout-language');
       select.value = arguments[0];
       select.dispatchEvent(new Event('change', { bubbles: true }));`,
      language,
    );
    expect(await app.run<string>('return document.documentElement.lang')).toBe(language);
  }

  async function everySize(): Promise<SizeFaults[]> {
    const found: SizeFaults[] = [];
    for (const [width, height] of sizes) {
      await app.session.setWindowRect(null, null, width, height);
      await app.run(settle);
      expect(await app.run<number[]>('return [innerWidth, innerHeight]')).toEqual([width, height]);
      const faults = await auditLayout(app);
      const board = await app.run<{ width: number; height: number }>(readBoard);
      found.push({ size: `${width}x${height}`, faults, board });
    }
    await app.session.setWindowRect(null, null, 1280, 840);
    return found;
  }

  function expectSound(found: SizeFaults[]): void {
    expect(found.filter((row) => row.faults.length > 0)).toEqual([]);
    // The neck is never a sliver: at least 60 px across its four strings (15 px between two) and
    // 180 px along them.
    const sliver = (board: SizeFaults['board']) =>
      Math.min(board.width, board.height) < 60 || Math.max(board.width, board.height) < 180;
    expect(found.filter((row) => sliver(row.board))).toEqual([]);
  }

  it('shows the demo whole in English and in Polish', async () => {
    await chooseLanguage('en');
    expectSound(await everySize());
    await chooseLanguage('pl');
    expectSound(await everySize());
  }, 240_000);

  it('shows a full song with its bass track whole in both languages', async () => {
    await chooseLanguage('en');
    await importFile(app, 'mix-file', fixtureSong('modern_motion', 'mix.wav'));
    await importFile(app, 'file', fixtureSong('modern_motion', 'bass.wav'));
    expectSound(await everySize());
    await chooseLanguage('pl');
    expectSound(await everySize());
  }, 400_000);
});

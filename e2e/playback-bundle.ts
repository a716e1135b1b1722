// Bundles page modules into plain scripts that a test can run in the real page through WebDriver
// (the page's policy admits no inline or eval'd scripts, but WebDriver's own script runs).
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { fixturesFolder } from './harness/fixtures';
import { bundleChunks } from './harness/page-bundle';

async function bundle(entry: string, name: string): Promise<string> {
  const [chunk] = await bundleChunks(entry, 'iife', name);
  return chunk!.code;
}

/** A script defining `__velkorPlayback` with the exports of e2e/playback-entry.ts. */
export function playbackScript(): Promise<string> {
  return bundle('e2e/playback-entry.ts', '__velkorPlayback');
}

/** The kick-body worker as one classic script (for a blob worker). */
export function kickBodyWorkerScript(): Promise<string> {
  return bundle('frontend/playback/kick-body.worker.ts', '__velkorKickBodyWorker');
}

/** A fixture file as base64, to hand to the page as a script argument. */
export function fixtureBase64(path: string): string {
  return readFileSync(join(fixturesFolder, path)).toString('base64');
}

// How the app's web process paints under the test display, whose GL is Mesa's software llvmpipe:
// on CPU threads, chosen by the host at start-up, unless the user's environment says otherwise.
import { readdirSync, readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import { launchApp } from './harness/app';
import { appProcesses } from './harness/process-memory';

const variable = 'WEBKIT_SKIA_ENABLE_CPU_RENDERING';

function environmentValue(pid: number, name: string): string | undefined {
  const pairs = readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0');
  return pairs.find((pair) => pair.startsWith(`${name}=`))?.slice(name.length + 1);
}

// The engine names the threads that raster through GL "SkiaGPUWorker"; painting on the CPU starts none.
function gpuPaintingThreads(pid: number): number {
  const names = readdirSync(`/proc/${pid}/task`).map((task) => {
    try {
      return readFileSync(`/proc/${pid}/task/${task}/comm`, 'utf8').trim();
    } catch {
      return ''; // the thread ended meanwhile
    }
  });
  return names.filter((name) => name.startsWith('SkiaGPU')).length;
}

async function paintingOf(env: Record<string, string>): Promise<{ value: string | undefined; gpuThreads: number }> {
  const app = await launchApp({ env });
  try {
    // Let the studio paint a few frames, so GL rastering would have started its threads.
    await app.run<void>('for (let i = 0; i < 10; i++) await new Promise((resolve) => requestAnimationFrame(resolve));');
    const { web } = appProcesses(app.dataHome);
    expect(web).toHaveLength(1);
    return { value: environmentValue(web[0], variable), gpuThreads: gpuPaintingThreads(web[0]) };
  } finally {
    await app.close();
  }
}

describe('painting', () => {
  it.skipIf(process.env[variable] !== undefined)('paints on the CPU where GL is software', async () => {
    const painting = await paintingOf({});
    expect(painting.value).toBe('1');
    expect(painting.gpuThreads).toBe(0);
  });

  it("keeps the user's own choice of GL painting", async () => {
    const painting = await paintingOf({ [variable]: '0' });
    expect(painting.value).toBe('0');
    expect(painting.gpuThreads).toBeGreaterThan(0);
  });
});

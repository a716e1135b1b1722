import { mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import { dspNoticesHeading, renderWithRsvg, staticAssets, type StaticAssetSources } from './static-assets-plugin';

const buildFolder = dirname(fileURLToPath(import.meta.url));
const sources: StaticAssetSources = {
  nodeModules: join(buildFolder, '..', '..', 'node_modules'),
  buildFolder,
  systemDocs: '/usr/share/doc',
  renderPng: renderWithRsvg,
};

const text = (source: string | Uint8Array) => (typeof source === 'string' ? source : Buffer.from(source).toString('utf8'));

describe('static assets', () => {
  const assets = new Map(staticAssets(sources).map((asset) => [asset.fileName, asset.source]));

  it('makes exactly the fixed-name files the host serves', () => {
    expect([...assets.keys()].sort()).toEqual(
      [
        'fonts/oxanium-latin.woff2',
        'fonts/oxanium-latin-ext.woff2',
        'fonts/barlow-400-latin.woff2',
        'fonts/barlow-400-latin-ext.woff2',
        'fonts/barlow-600-latin.woff2',
        'fonts/barlow-600-latin-ext.woff2',
        'fonts/cinzel-700-latin.woff2',
        'fonts/cinzel-700-latin-ext.woff2',
        'fonts/OFL-Oxanium.txt',
        'fonts/OFL-Barlow.txt',
        'fonts/OFL-Cinzel.txt',
        'vel-kor-emblem-180.png',
        'vel-kor-emblem-192.png',
        'vel-kor-emblem-512.png',
        'app.webmanifest',
        'signalsmith-stretch-license.txt',
        'dsp-licenses.txt',
      ].sort(),
    );
  });

  it('copies real font files and their Open Font Licence texts', () => {
    for (const [name, source] of assets) {
      if (name.endsWith('.woff2')) expect(text(source).slice(0, 4), name).toBe('wOF2');
      if (name.startsWith('fonts/OFL-')) expect(text(source), name).toContain('SIL OPEN FONT LICENSE Version 1.1');
    }
  });

  it('renders the emblem as square PNGs of the named sizes', () => {
    for (const size of [180, 192, 512]) {
      const png = Buffer.from(assets.get(`vel-kor-emblem-${size}.png`) as Uint8Array);
      expect(png.subarray(1, 4).toString('latin1')).toBe('PNG');
      // The IHDR chunk holds width and height right after the signature and chunk header.
      expect([png.readUInt32BE(16), png.readUInt32BE(20)]).toEqual([size, size]);
    }
  });

  it('writes the manifest the page links', () => {
    const manifest = JSON.parse(text(assets.get('app.webmanifest')!));
    expect(manifest).toMatchObject({
      name: 'VEL-KOR',
      display: 'standalone',
      theme_color: '#0e0706',
      background_color: '#0e0706',
    });
    expect(manifest.icons.map((icon: { src: string }) => icon.src)).toEqual([
      './vel-kor-emblem-192.png',
      './vel-kor-emblem-512.png',
    ]);
  });

  it('carries the MIT licence of Signalsmith Stretch and the native components notices', () => {
    expect(text(assets.get('signalsmith-stretch-license.txt')!)).toMatch(/^MIT License\n\nCopyright \(c\) \S/);
    const notices = text(assets.get('dsp-licenses.txt')!);
    expect(notices.split('\n')[0]).toBe(dspNoticesHeading);
    expect(notices).toMatch(/^===== KissFFT \S+ =====$/m);
    expect(notices).toMatch(/^===== nlohmann-json \S+ =====$/m);
    expect(notices).toMatch(/^===== Brotli \S+ =====$/m);
    expect(notices).toContain('Neither the name of the copyright holder');
    expect(notices).not.toContain('{{holder}}');
  });

  it('falls back to the kept notices text where the system has no package documentation', () => {
    const empty = mkdtempSync(join(tmpdir(), 'velkor-docs-'));
    const fallback = staticAssets({ ...sources, systemDocs: empty }).find((asset) => asset.fileName === 'dsp-licenses.txt');
    expect(text(fallback!.source).split('\n')[0]).toBe(dspNoticesHeading);
    expect(text(fallback!.source)).toMatch(/^===== KissFFT \S+ =====$/m);
  });
});

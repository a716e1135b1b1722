// Emits the page's fixed-name files (fonts, licence texts, emblem images, web manifest) into the
// build output, made from their sources at build time so nothing generated sits in the repository.
// The host embeds every file of the output folder and serves them under these exact names.
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { gunzipSync } from 'node:zlib';
import type { Plugin } from 'vite';

export interface StaticAsset {
  readonly fileName: string;
  readonly source: string | Uint8Array;
}

export interface StaticAssetSources {
  /** Folder holding the npm packages (the fonts and Signalsmith Stretch). */
  readonly nodeModules: string;
  /** Folder of this file: the emblem artwork and the fallback texts live beside it. */
  readonly buildFolder: string;
  /** Folder of the system's package documentation (Debian's /usr/share/doc). */
  readonly systemDocs: string;
  /** Renders the SVG at the given square size to PNG bytes. */
  readonly renderPng: (svgPath: string, size: number) => Uint8Array;
}

// Served names on the left, package files on the right. Oxanium ships as static weights only;
// the 400 weight serves the whole family and bold text is synthesised from it.
const fontFiles: ReadonlyArray<readonly [string, string, string]> = [
  ['oxanium-latin.woff2', '@fontsource/oxanium', 'oxanium-latin-400-normal.woff2'],
  ['oxanium-latin-ext.woff2', '@fontsource/oxanium', 'oxanium-latin-ext-400-normal.woff2'],
  ['barlow-400-latin.woff2', '@fontsource/barlow-semi-condensed', 'barlow-semi-condensed-latin-400-normal.woff2'],
  ['barlow-400-latin-ext.woff2', '@fontsource/barlow-semi-condensed', 'barlow-semi-condensed-latin-ext-400-normal.woff2'],
  ['barlow-600-latin.woff2', '@fontsource/barlow-semi-condensed', 'barlow-semi-condensed-latin-600-normal.woff2'],
  ['barlow-600-latin-ext.woff2', '@fontsource/barlow-semi-condensed', 'barlow-semi-condensed-latin-ext-600-normal.woff2'],
  ['cinzel-700-latin.woff2', '@fontsource/cinzel', 'cinzel-latin-700-normal.woff2'],
  ['cinzel-700-latin-ext.woff2', '@fontsource/cinzel', 'cinzel-latin-ext-700-normal.woff2'],
];

const fontLicences: ReadonlyArray<readonly [string, string]> = [
  ['OFL-Oxanium.txt', '@fontsource/oxanium'],
  ['OFL-Barlow.txt', '@fontsource/barlow-semi-condensed'],
  ['OFL-Cinzel.txt', '@fontsource/cinzel'],
];

export const emblemSizes = [180, 192, 512] as const;

export const webManifest = {
  name: 'VEL-KOR',
  short_name: 'VEL-KOR',
  description: 'VEL-KOR helps you practise your own basslines with fingering guidance.',
  start_url: './index.html',
  display: 'standalone',
  theme_color: '#0e0706',
  background_color: '#0e0706',
  icons: [
    { src: './vel-kor-emblem-192.png', sizes: '192x192', type: 'image/png' },
    { src: './vel-kor-emblem-512.png', sizes: '512x512', type: 'image/png' },
  ],
};

export const dspNoticesHeading = 'VEL-KOR DSP | Third-party license notices';

function readRequired(path: string): Buffer {
  if (!existsSync(path)) throw new Error(`static assets: missing source file ${path}`);
  return readFileSync(path);
}

function mitTemplate(buildFolder: string): string {
  return readRequired(join(buildFolder, 'mit-license.txt')).toString('utf8');
}

/** The MIT licence text of Signalsmith Stretch: the package's own file, else built from its manifest. */
export function signalsmithLicence(nodeModules: string, buildFolder: string): string {
  const folder = join(nodeModules, 'signalsmith-stretch');
  for (const name of ['LICENSE', 'LICENSE.txt', 'LICENSE.md', 'license.txt']) {
    const path = join(folder, name);
    if (existsSync(path)) return readFileSync(path, 'utf8');
  }
  const manifest = JSON.parse(readRequired(join(folder, 'package.json')).toString('utf8')) as {
    license?: string;
    author?: string;
    version?: string;
  };
  if (manifest.license !== 'MIT') {
    throw new Error(`static assets: signalsmith-stretch is no longer MIT licensed (${manifest.license ?? 'none'})`);
  }
  const template = mitTemplate(buildFolder);
  const holder = `${manifest.author ?? 'The Signalsmith Stretch authors'} (Signalsmith Audio)`;
  return template.replace('{{holder}}', holder);
}

// Debian's first changelog line reads "name (upstream-debian) suite; urgency=…".
function debianUpstreamVersion(docFolder: string): string | undefined {
  const path = join(docFolder, 'changelog.Debian.gz');
  if (!existsSync(path)) return undefined;
  const first = gunzipSync(readFileSync(path)).toString('utf8').split('\n', 1)[0] ?? '';
  const match = /\(([^)]+)\)/.exec(first);
  if (!match?.[1]) return undefined;
  return match[1].replace(/^\d+:/, '').replace(/-[^-]*$/, '');
}

// The licence paragraph of a machine-readable Debian copyright file, with its "." blank lines restored.
function debianLicenceText(copyright: string, licence: string): string | undefined {
  const lines = copyright.split('\n');
  // Stand-alone licence paragraphs come last in the file, after the Files paragraphs.
  const from = lines.findLastIndex((line) => line.trim() === `License: ${licence}`);
  if (from < 0) return undefined;
  const body: string[] = [];
  for (const line of lines.slice(from + 1)) {
    if (!line.startsWith(' ')) break;
    body.push(line.trim() === '.' ? '' : line.slice(1));
  }
  return body.length > 0 ? body.join('\n') : undefined;
}

function debianCopyrightHolder(copyright: string): string | undefined {
  const match = /^Files: \*\nCopyright: (.+)$/m.exec(copyright);
  return match?.[1]?.trim();
}

interface NoticeSection {
  readonly name: string;
  readonly version: string;
  readonly notice: string;
  readonly licence: string;
}

function noticeDocument(sections: readonly NoticeSection[]): string {
  const parts = [dspNoticesHeading, ''];
  for (const section of sections) {
    parts.push(`===== ${section.name} ${section.version} =====`, section.notice, '', section.licence, '');
  }
  return parts.join('\n');
}

/**
 * The notices of the native components, taken from the installed packages' copyright files.
 * Returns undefined when any of them is missing, so the caller falls back to the kept text.
 */
export function dspNoticesFromSystem(
  systemDocs: string,
  mitTemplate: string,
  includeDir = '/usr/include',
): string | undefined {
  const kissDoc = join(systemDocs, 'libkissfft-dev');
  const brotliDoc = join(systemDocs, 'libbrotli-dev');
  const jsonMacros = join(includeDir, 'nlohmann', 'detail', 'abi_macros.hpp');
  const jsonHeader = join(includeDir, 'nlohmann', 'json.hpp');
  const needed = [join(kissDoc, 'copyright'), join(brotliDoc, 'copyright'), jsonMacros, jsonHeader];
  if (!needed.every((path) => existsSync(path))) return undefined;

  const kissCopyright = readFileSync(join(kissDoc, 'copyright'), 'utf8');
  const brotliCopyright = readFileSync(join(brotliDoc, 'copyright'), 'utf8');
  const kissLicence = debianLicenceText(kissCopyright, 'BSD-3-clause');
  const brotliLicence = debianLicenceText(brotliCopyright, 'MIT');
  const kissHolder = debianCopyrightHolder(kissCopyright);
  const brotliHolder = debianCopyrightHolder(brotliCopyright);
  const macros = readFileSync(jsonMacros, 'utf8');
  const jsonVersion = ['MAJOR', 'MINOR', 'PATCH']
    .map((part) => new RegExp(`#define NLOHMANN_JSON_VERSION_${part} (\\d+)`).exec(macros)?.[1]);
  const jsonHolder = /SPDX-FileCopyrightText: (.+)$/m.exec(readFileSync(jsonHeader, 'utf8'))?.[1]?.trim();
  if (!kissLicence || !brotliLicence || !kissHolder || !brotliHolder || !jsonHolder || jsonVersion.includes(undefined)) {
    return undefined;
  }
  // The upstream KissFFT text leaves the holder blank; the package names it above.
  const kissText = kissLicence.replace(/^Copyright \(c\)\s+\. All rights reserved\.$/m,
    `Copyright (c) ${kissHolder}. All rights reserved.`);
  return noticeDocument([
    {
      name: 'KissFFT',
      version: debianUpstreamVersion(kissDoc) ?? '',
      notice: `Fast Fourier transforms of the separation core. Copyright ${kissHolder}. BSD-3-Clause.`,
      licence: kissText,
    },
    {
      name: 'Brotli',
      version: debianUpstreamVersion(brotliDoc) ?? '',
      notice: `Decompression of the embedded page files. Copyright ${brotliHolder}. MIT License.`,
      licence: brotliLicence,
    },
    {
      name: 'nlohmann-json',
      version: jsonVersion.join('.'),
      notice: `JSON for Modern C++, the host's command arguments. Copyright ${jsonHolder}. MIT License.`,
      licence: mitTemplate.replace('{{holder}}', jsonHolder),
    },
  ]);
}

/** Every fixed-name file of the page besides the markup, scripts and style sheet. */
export function staticAssets(sources: StaticAssetSources): StaticAsset[] {
  const assets: StaticAsset[] = [];
  for (const [served, pkg, file] of fontFiles) {
    assets.push({ fileName: `fonts/${served}`, source: readRequired(join(sources.nodeModules, pkg, 'files', file)) });
  }
  for (const [served, pkg] of fontLicences) {
    assets.push({ fileName: `fonts/${served}`, source: readRequired(join(sources.nodeModules, pkg, 'LICENSE')) });
  }
  const emblem = join(sources.buildFolder, '..', 'assets', 'emblem.svg');
  readRequired(emblem);
  for (const size of emblemSizes) {
    assets.push({ fileName: `vel-kor-emblem-${size}.png`, source: sources.renderPng(emblem, size) });
  }
  assets.push({ fileName: 'app.webmanifest', source: `${JSON.stringify(webManifest, null, 2)}\n` });
  assets.push({
    fileName: 'signalsmith-stretch-license.txt',
    source: signalsmithLicence(sources.nodeModules, sources.buildFolder),
  });
  assets.push({
    fileName: 'dsp-licenses.txt',
    source: dspNoticesFromSystem(sources.systemDocs, mitTemplate(sources.buildFolder))
      ?? readRequired(join(sources.buildFolder, 'dsp-licenses.txt')).toString('utf8'),
  });
  return assets;
}

/** rsvg-convert (librsvg) renders the emblem; arguments go straight to the program, no shell. */
export function renderWithRsvg(svgPath: string, size: number): Uint8Array {
  return execFileSync('rsvg-convert', ['--format', 'png', '--width', String(size), '--height', String(size), svgPath]);
}

export function staticAssetsPlugin(overrides: Partial<StaticAssetSources> = {}): Plugin {
  const buildFolder = fileURLToPath(new URL('.', import.meta.url));
  const sources: StaticAssetSources = {
    nodeModules: join(buildFolder, '..', '..', 'node_modules'),
    buildFolder,
    systemDocs: '/usr/share/doc',
    renderPng: renderWithRsvg,
    ...overrides,
  };
  let served: Map<string, StaticAsset> | undefined;
  return {
    name: 'velkor-static-assets',
    // The style sheet refers to the fonts and the emblem by their served names; marking those names
    // external tells the bundler they exist at run time instead of warning that they do not resolve.
    config: () => ({ build: { rolldownOptions: { external: [/^\/fonts\//, /^\/vel-kor-emblem-\d+\.png$/] } } }),
    generateBundle() {
      for (const asset of staticAssets(sources)) {
        this.emitFile({ type: 'asset', fileName: asset.fileName, source: asset.source });
      }
    },
    // The development server answers the same fixed names, made once on first request.
    configureServer(server) {
      server.middlewares.use((request, response, next) => {
        const path = (request.url ?? '').split(/[?#]/, 1)[0]?.replace(/^\//, '') ?? '';
        served ??= new Map(staticAssets(sources).map((asset) => [asset.fileName, asset]));
        const asset = served.get(path);
        if (!asset) {
          next();
          return;
        }
        response.setHeader('Content-Type', contentType(asset.fileName));
        response.end(asset.source);
      });
    },
  };
}

function contentType(fileName: string): string {
  if (fileName.endsWith('.woff2')) return 'font/woff2';
  if (fileName.endsWith('.png')) return 'image/png';
  if (fileName.endsWith('.webmanifest')) return 'application/manifest+json';
  return 'text/plain; charset=utf-8';
}

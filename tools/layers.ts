// The page's layers, highest first, and the one rule between them: a module imports only from a
// lower layer or from its own folder. Folders on one level are siblings and do not import each other
// (playback, analysis, separation and project each stand on their own; what two of them share
// moves down into model/ or dsp/). Two refinements of the plain four-level picture:
// - import/ sits just below its siblings: it turns what comes in from outside (MIDI files, audio
//   headers, decoding for analysis) into model values and decoded audio, and the analysis client
//   decodes through it;
// - dsp/ sits just above model/: its signal routines work on the model's kick records.
// testing/ holds fakes and fixtures: test files (and other test helpers) import it, nothing else.

/** The level of each top folder of frontend/ ('main.ts' and 'dev' stand for the entries). */
export const layerLevels: Readonly<Record<string, number>> = {
  'main.ts': 8,
  dev: 8,
  studio: 7,
  'studio/views': 6,
  playback: 5,
  analysis: 5,
  separation: 5,
  project: 5,
  input: 5,
  import: 4,
  dsp: 3,
  model: 2,
  bridge: 1,
  text: 1,
  styles: 0,
};

/** The layer a path under frontend/ belongs to: 'studio/views', another top folder, or a root file. */
export function layerOf(path: string): string {
  if (path.startsWith('studio/views/')) return 'studio/views';
  const slash = path.indexOf('/');
  return slash < 0 ? path : path.slice(0, slash);
}

const isTest = (path: string) => path.endsWith('.test.ts');

/**
 * Why the import of `to` by `from` (both paths under frontend/) breaks the layering, or null when
 * it keeps it.
 */
export function layerViolation(from: string, to: string): string | null {
  const source = layerOf(from);
  const target = layerOf(to);
  if (target === 'testing') {
    return isTest(from) || source === 'testing' ? null : `${from} imports the test helper ${to}`;
  }
  if (source === 'testing' || source === target) return null;
  // A root file other than main.ts is no layer of its own: treat it as the entry only if it is one.
  const fromLevel = layerLevels[source];
  const toLevel = layerLevels[target];
  if (fromLevel === undefined) return `${from} is in no layer (add its folder to tools/layers.ts)`;
  if (toLevel === undefined) return `${to} is in no layer (add its folder to tools/layers.ts)`;
  if (toLevel > fromLevel) return `${from} (${source}) imports ${to} from the higher layer ${target}`;
  if (toLevel === fromLevel) return `${from} (${source}) imports ${to} from its sibling ${target}`;
  return null;
}

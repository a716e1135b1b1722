// ./bench studio: the running studio in the real app (under a test display). Each part of the
// studio measures in a file of its own and adds its figures here. `--only loop` (or `tuner`,
// `imports`, `mixer`, `flows`, `refused`, `idle`, several separated by commas) runs only those parts; `--minutes N`
// shortens the long memory runs for a quick look. `--only bare` measures the bare reference pages
// of the memory runs (not part of the default run).

import { parseArgs } from 'node:util';
import { benchFlows } from './studio-flows';
import { benchIdle } from './studio-idle';
import { benchImports } from './studio-import';
import { benchLoopMemory, benchTunerMemory } from './studio-memory';
import { benchBarePages } from './studio-memory-bare';
import { benchMixer } from './studio-mixer';
import { benchRefusedLongFile } from './studio-refused';

const { values } = parseArgs({ options: { only: { type: 'string' }, minutes: { type: 'string' } } });
const minutes = values.minutes === undefined ? undefined : Number(values.minutes);
const parts: Record<string, () => Promise<Record<string, number>>> = {
  imports: benchImports,
  mixer: benchMixer,
  flows: benchFlows,
  refused: benchRefusedLongFile,
  idle: benchIdle,
  loop: () => benchLoopMemory(minutes),
  tuner: () => benchTunerMemory(minutes),
  // The engine's own growth on bare pages, the reference for loop and tuner: only when asked for.
  bare: () => benchBarePages(minutes),
};
const chosen = values.only?.split(',') ?? Object.keys(parts).filter((name) => name !== 'bare');
for (const name of chosen) if (!parts[name]) throw new Error(`no part "${name}" (one of: ${Object.keys(parts).join(', ')})`);

const figures: Record<string, number> = {};
for (const name of chosen) Object.assign(figures, await parts[name]!());

for (const [key, value] of Object.entries(figures)) console.log(`${key}: ${Math.round(value * 1000) / 1000}`);

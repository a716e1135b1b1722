// ./bench studio: the running studio in the real app (under a test display). Each part of the
// studio measures in a file of its own and adds its figures here.

import { benchFlows } from './studio-flows';
import { benchImports } from './studio-import';
import { benchMixer } from './studio-mixer';
import { benchRefusedLongFile } from './studio-refused';

const figures: Record<string, number> = {
  ...(await benchImports()),
  ...(await benchMixer()),
  ...(await benchFlows()),
  ...(await benchRefusedLongFile()),
};

for (const [key, value] of Object.entries(figures)) console.log(`${key}: ${Math.round(value * 1000) / 1000}`);

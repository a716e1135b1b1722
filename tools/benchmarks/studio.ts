// ./bench studio: the running studio in the real app (under a test display). Each part of the
// studio measures in a file of its own and adds its figures here.

import { benchImports } from './studio-import';

const figures: Record<string, number> = {
  ...(await benchImports()),
};

for (const [key, value] of Object.entries(figures)) console.log(`${key}: ${Math.round(value * 1000) / 1000}`);

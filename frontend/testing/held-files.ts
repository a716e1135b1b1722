// The page's own held files, for tests of modules that are handed them (separation/ may not import project/).
import { heldFile, heldFileInSlices } from '../project/held-bytes';
import type { HeldFiles } from '../separation/separate-into-stems';

export const pageHeldFiles: HeldFiles = { heldFile, heldFileInSlices };

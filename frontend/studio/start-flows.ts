// The separate-bass flow and the project save and open flows, made once at start-up over the
// studio and the page's elements; they give the studio its `runSeparation`, `saveProject` and
// `openProject`.
import type { SaveResult } from '../project/host-files';
import { openProject, type ProjectOpenStudio } from './project-open-flow';
import { saveProject, type ProjectSaveStudio } from './project-save-flow';
import { createSeparateBassFlow, type SeparationServices, type SeparationStudio } from './separate-bass-flow';
import type { Studio } from './studio';
import { byId } from './views/by-id';
import type { LoopControls } from './views/loop-controls';

export interface FlowServices extends SeparationServices {
  loops: Pick<LoopControls, 'getLoop' | 'commitLoop'>;
  /** The host's save dialog and chunked write; null when the user cancels. */
  saveProjectFile(blob: Blob, proposedName: string): Promise<SaveResult | null>;
}

export function startFlows(
  doc: Document,
  studio: SeparationStudio & ProjectSaveStudio & ProjectOpenStudio,
  services: FlowServices,
): Pick<Studio, 'runSeparation' | 'saveProject' | 'openProject'> {
  const kickToggle = byId(doc, 'kick-toggle');
  const projectStatus = byId(doc, 'project-status');
  const separationStatus = byId(doc, 'separation-status');
  const separation = createSeparateBassFlow(
    studio,
    {
      separateButton: byId<HTMLButtonElement>(doc, 'separate-bass'),
      fallbackButton: byId(doc, 'separation-fallback'),
      panel: byId(doc, 'separation-panel'),
      stage: byId(doc, 'separation-stage'),
      percent: byId(doc, 'separation-percent'),
      progress: byId<HTMLProgressElement>(doc, 'separation-progress'),
      status: separationStatus,
      filesPanel: byId<HTMLDialogElement>(doc, 'files-panel'),
    },
    services,
  );
  const saveElements = { saveButton: byId<HTMLButtonElement>(doc, 'save-project'), projectStatus, kickToggle };
  const saveServices = { loop: services.loops, save: services.saveProjectFile };
  const openElements = {
    projectStatus,
    separationStatus,
    kickToggle,
    kickStatus: byId(doc, 'kick-status'),
  };
  const openServices = { loop: services.loops };
  return {
    runSeparation: separation.runSeparation,
    saveProject: () => saveProject(studio, saveElements, saveServices),
    openProject: (file) => openProject(studio, openElements, openServices, file),
  };
}

// The separate-bass flow and the project save and open flows, made once at start-up over the
// page's elements and the studio operations each calls; they give the studio its `runSeparation`,
// `saveProject` and `openProject`.
import type { SaveResult } from '../project/host-files';
import { openProject, type ProjectOpenStudio } from './project-files/project-open-flow';
import { saveProject, type ProjectSaveStudio } from './project-files/project-save-flow';
import { createSeparateBassFlow, type SeparationServices, type SeparationStudio } from './separate-bass/separate-bass-flow';
import type { SeparationPanel } from './separate-bass/separation-panel';
import type { Studio } from './studio';
import { byId } from './views/by-id';
import type { LoopControls } from './views/loop-controls';

export interface FlowServices extends SeparationServices {
  loops: Pick<LoopControls, 'getLoop' | 'commitLoop'>;
  /** The host's save dialog and chunked write; null when the user cancels. */
  saveProjectFile(blob: Blob, proposedName: string): Promise<SaveResult | null>;
}

export function startProjectFlows(
  doc: Document,
  studio: ProjectSaveStudio & ProjectOpenStudio,
  services: Pick<FlowServices, 'loops' | 'saveProjectFile'> & { separationPanel: SeparationPanel },
): Pick<Studio, 'saveProject' | 'openProject'> {
  const kickToggle = byId(doc, 'kick-toggle');
  const projectStatus = byId(doc, 'project-status');
  const saveElements = { saveButton: byId<HTMLButtonElement>(doc, 'save-project'), projectStatus, kickToggle };
  const saveServices = { loop: services.loops, save: services.saveProjectFile };
  const openElements = {
    projectStatus,
    separationPanel: services.separationPanel,
    kickToggle,
    kickStatus: byId(doc, 'kick-status'),
  };
  const openServices = { loop: services.loops };
  return {
    saveProject: () => saveProject(studio, saveElements, saveServices),
    openProject: (file) => openProject(studio, openElements, openServices, file),
  };
}

export function startSeparationFlow(
  doc: Document,
  studio: SeparationStudio,
  services: SeparationServices & { separationPanel: SeparationPanel },
): Pick<Studio, 'runSeparation'> {
  const separation = createSeparateBassFlow(
    studio,
    {
      separateButton: byId<HTMLButtonElement>(doc, 'separate-bass'),
      panel: services.separationPanel,
      stage: byId(doc, 'separation-stage'),
      percent: byId(doc, 'separation-percent'),
      progress: byId<HTMLProgressElement>(doc, 'separation-progress'),
      filesPanel: byId<HTMLDialogElement>(doc, 'files-panel'),
    },
    services,
  );
  return { runSeparation: separation.runSeparation };
}

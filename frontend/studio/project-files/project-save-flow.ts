// The flow behind the save button: the whole session, as it is at the click, goes into one
// `.velkor` container that the host writes where the user chooses.
import { heldConcat, holdBytes } from '../../project/held-bytes';
import type { SaveResult } from '../../project/host-files';
import type { ProjectDocument, ProjectFiles } from '../../project/project-document';
import { ProjectWriteError, writeProject } from '../../project/write-project';
import type { Player } from '../../playback/player';
import type { LoopControls } from '../views/loop-controls';
import type { SessionState } from '../session/session-state';
import { showStatus } from '../../text/show-status';
import type { Studio } from '../studio';
import { setPlainAttribute, type TextPair } from '../../text/text';
import { projectNamed, savingEnded, savingStarted } from '../session/session-transitions';

export type ProjectSaveStudio = Pick<Studio, 'refreshActions'> & {
  readonly session: SessionState;
  readonly player: Pick<Player, 'currentTime'>;
};

export interface ProjectSaveElements {
  saveButton: HTMLButtonElement;
  projectStatus: HTMLElement;
  kickToggle: HTMLElement;
}

export interface ProjectSaveServices {
  loop: Pick<LoopControls, 'getLoop'>;
  /** The host's save entry: the save dialog, then the chunked write; null when cancelled. */
  save(blob: Blob, proposedName: string): Promise<SaveResult | null>;
}

export const projectExtension = '.velkor';
export const saveFailedText: TextPair = [
  'Nie udało się zapisać projektu. Spróbuj wybrać inny folder.',
  'The project could not be saved. Try another folder.',
];

export function savedText(name: string): TextPair {
  return [`Zapisano w wybranym folderze · ${name}`, `Saved in the selected folder · ${name}`];
}

// File systems take names of at most 255 bytes; a longer proposal could never be saved.
const maxFileNameBytes = 255;

/** The longest start of `text` whose UTF-8 form fits in `bytes`, never splitting a character. */
function fitUtf8(text: string, bytes: number): string {
  const encoder = new TextEncoder();
  if (encoder.encode(text).length <= bytes) return text;
  let kept = '';
  let used = 0;
  for (const character of text) {
    const size = encoder.encode(character).length;
    if (used + size > bytes) break;
    kept += character;
    used += size;
  }
  return kept;
}

/** The name the save dialog proposes for the session. */
export function proposeProjectName(session: Pick<SessionState, 'projectName' | 'mix' | 'backing' | 'guideName'>): string {
  const base = session.mix?.file.name ?? session.backing?.file.name ?? session.guideName;
  const proposal = session.projectName || base.replace(/\.[^.]+$/, '') || 'VEL-KOR';
  const hasExtension = proposal.toLowerCase().endsWith(projectExtension);
  const stem = hasExtension ? proposal.slice(0, -projectExtension.length) : proposal;
  const extension = hasExtension ? proposal.slice(-projectExtension.length) : projectExtension;
  return fitUtf8(stem, maxFileNameBytes - extension.length) + extension;
}

/** A copy of `blob` under another name that keeps the page's own bytes of it, when it has them. */
function renamed(blob: Blob, name: string): File {
  const file = new File([blob], name, { type: blob.type });
  const parts = heldConcat([blob]);
  return parts ? holdBytes(file, parts) : file;
}

/** The session collected into a container; throws ProjectWriteError when the format refuses it. */
export function buildProjectDocument(
  studio: ProjectSaveStudio,
  loop: Pick<LoopControls, 'getLoop'>,
  kickToggle: Element,
): Blob {
  const { session } = studio;
  const currentLoop = loop.getLoop();
  const document: ProjectDocument = {
    duration: session.duration,
    time: studio.player.currentTime,
    ...(session.bpm !== undefined ? { bpm: session.bpm } : {}),
    ...(session.grid ? { grid: session.grid } : {}),
    notes: session.notes,
    mixer: session.mixer,
    bassKicks: session.bassKicks,
    ...(currentLoop ? { loop: currentLoop } : {}),
    ...(session.stem ? { stemDuration: session.stem.duration } : {}),
    bassKickReduced: kickToggle.getAttribute('aria-pressed') === 'true',
    ...(session.noteFilter ? { noteFilter: session.noteFilter } : {}),
  };
  const files: ProjectFiles = {
    ...(session.mix ? { mix: session.mix.file } : {}),
    ...(session.backing ? { backing: session.backing.file } : {}),
    ...(session.kick ? { kick: session.kick.file } : {}),
    ...(session.guide ? { bass: renamed(session.guide.clip, session.guideName) } : {}),
  };
  return writeProject(document, files);
}

export async function saveProject(
  studio: ProjectSaveStudio,
  elements: ProjectSaveElements,
  services: ProjectSaveServices,
): Promise<void> {
  const { session } = studio;
  if (elements.saveButton.disabled) return;
  const generation = session.loadGeneration;
  const proposedName = proposeProjectName(session);
  savingStarted(session);
  elements.saveButton.disabled = true;
  try {
    // Built before the dialog opens: what is saved is the session at the click.
    const blob = buildProjectDocument(studio, services.loop, elements.kickToggle);
    const result = await services.save(blob, proposedName);
    if (!result || session.loadGeneration !== generation) return;
    projectNamed(session, result.name);
    setPlainAttribute(elements.projectStatus, 'title', result.name);
    showStatus(elements.projectStatus, savedText(result.name));
  } catch (failure) {
    if (session.loadGeneration !== generation) return;
    // A refused document is no fault of the folder: its own message says what is wrong.
    if (failure instanceof ProjectWriteError) showStatus(elements.projectStatus, failure.message, true);
    else showStatus(elements.projectStatus, saveFailedText, true);
  } finally {
    savingEnded(session);
    studio.refreshActions();
  }
}

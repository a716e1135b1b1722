// The files dialog and its buttons: a button with `data-file` asks the host's open dialog for a
// file of its role and imports it. The pick holds the file controls like a load does, so two
// dialogs never run at once, and a reset meanwhile drops the picked file.
import type { ImportRole } from '../../project/host-files';
import { showStatus } from '../../text/show-status';
import { pickText, setPlainAttribute, type TextPair } from '../../text/text';
import { loadingAudioText, readingBassText } from './import-controller';
import { openingText } from '../project-files/project-open-flow';
import type { Studio } from '../studio';
import { byId } from '../views/by-id';
import { filesPanelOpened, loadEnded, pickStarted } from '../session/session-transitions';

export const openFailedText: TextPair = ['Nie udało się otworzyć pliku.', 'Could not open the file.'];

const roles: readonly ImportRole[] = ['project-file', 'file', 'mix-file', 'backing-file'];

function isImportRole(value: string | undefined): value is ImportRole {
  return roles.includes(value as ImportRole);
}

export interface FileButtonDeps {
  studio: Pick<Studio, 'session' | 'refreshActions' | 'importFile' | 'runSeparation' | 'saveProject'>;
  /**
   * The host's open dialog for a role: the picked file read whole, or null when cancelled.
   * `picked` hears the file's name once the dialog answers, before the reading.
   */
  pickFile(role: ImportRole, picked?: (name: string) => void): Promise<File | null>;
  /** Selects the separation engine (the "Use DSP" fallback). */
  setSeparationMode(mode: 'dsp'): void;
}

export interface FileButtons extends Pick<Studio, 'openFilesPanel'> {
  bindFileButtons(): () => void;
}

export function createFileButtons(doc: Document, { studio, pickFile, setSeparationMode }: FileButtonDeps): FileButtons {
  const { session } = studio;
  const panel = byId<HTMLDialogElement>(doc, 'files-panel');
  const filesStatus = byId(doc, 'files-status');
  const importStatus = byId(doc, 'import-status');
  const projectStatus = byId(doc, 'project-status');
  const play = byId<HTMLButtonElement>(doc, 'play');

  function openFilesPanel(): void {
    filesPanelOpened(session);
    if (!panel.open) panel.showModal();
  }

  /** The click of a `data-file` button of the given role. */
  async function pickAndImport(role: ImportRole): Promise<void> {
    if (session.busy || session.separation) return;
    const generation = session.loadGeneration;
    const current = () => session.loadGeneration === generation;
    pickStarted(session);
    studio.refreshActions();
    let opening = false;
    // Reading a large file takes seconds: the load's own status shows from the dialog's answer on,
    // in place of whatever the last load said.
    const picked = (name: string) => {
      if (!current()) return;
      if (role === 'project-file') {
        opening = true;
        setPlainAttribute(projectStatus, 'title', name);
        showStatus(projectStatus, openingText(name));
      } else {
        showStatus(panel.open ? filesStatus : importStatus, role === 'file' ? readingBassText : loadingAudioText);
      }
    };
    try {
      const file = await pickFile(role, picked);
      if (!current()) return;
      loadEnded(session);
      if (file) await studio.importFile(file, role);
    } catch (error) {
      if (!current()) return;
      const message = error instanceof Error && error.message ? error.message : pickText(openFailedText);
      // A project that could not even be read is not being opened.
      if (opening) {
        showStatus(projectStatus, '');
        setPlainAttribute(projectStatus, 'title', '');
      }
      showStatus(panel.open ? filesStatus : importStatus, message, true);
    } finally {
      if (current()) {
        loadEnded(session);
        studio.refreshActions();
      }
    }
  }

  function bindFileButtons(): () => void {
    const undo: (() => void)[] = [];
    const on = (target: EventTarget | null, type: string, handler: (event: Event) => void) => {
      if (!target) return;
      target.addEventListener(type, handler);
      undo.push(() => target.removeEventListener(type, handler));
    };
    for (const button of doc.querySelectorAll<HTMLElement>('[data-file]')) {
      on(button, 'click', () => {
        const role = button.dataset.file;
        if (isImportRole(role)) void pickAndImport(role);
      });
    }
    on(doc.getElementById('import'), 'click', openFilesPanel);
    on(doc.getElementById('open-separation-settings'), 'click', () => {
      openFilesPanel();
      doc.getElementById('separation-mode')?.focus();
    });
    on(doc.getElementById('separate-bass'), 'click', () => void studio.runSeparation());
    on(doc.getElementById('separation-fallback'), 'click', () => {
      setSeparationMode('dsp');
      void studio.runSeparation();
    });
    on(doc.getElementById('cancel-separation'), 'click', () => session.separation?.abort());
    on(doc.getElementById('save-project'), 'click', () => void studio.saveProject());
    // The dialog's own form closes it too, so this covers its Close button.
    on(panel, 'close', () => {
      if (session.filesLoaded) play.focus({ preventScroll: true });
    });
    return () => {
      for (const off of undo.splice(0)) off();
    };
  }

  return { openFilesPanel, bindFileButtons };
}

// Files dropped onto the window: the first file is imported in the role its name suggests. The
// engine's default for a drop is to navigate to the file, which would leave the studio, so every
// drop that carries files is taken, even while a load runs and the drop is ignored.
import type { ImportRole } from '../../project/host-files';
import { isMidiName } from './track-files';
import type { Studio } from '../studio';

/** A project by its extension, a bass line when MIDI, and anything else (a WAV too) as a full song. */
export function dropRole(name: string): ImportRole {
  if (/\.velkor$/i.test(name)) return 'project-file';
  if (isMidiName(name)) return 'file';
  return 'mix-file';
}

function carriesFiles(event: DragEvent): boolean {
  return event.dataTransfer !== null && Array.from(event.dataTransfer.types).includes('Files');
}

export function bindFileDrops(
  target: Pick<EventTarget, 'addEventListener' | 'removeEventListener'>,
  studio: Pick<Studio, 'session' | 'importFile'>,
): () => void {
  const onDragOver = (event: Event) => {
    if (carriesFiles(event as DragEvent)) event.preventDefault();
  };
  const onDrop = (event: Event) => {
    const first = (event as DragEvent).dataTransfer?.files[0];
    if (!first) return;
    event.preventDefault();
    if (studio.session.busy || studio.session.separation) return;
    void studio.importFile(first, dropRole(first.name));
  };
  target.addEventListener('dragover', onDragOver);
  target.addEventListener('drop', onDrop);
  return () => {
    target.removeEventListener('dragover', onDragOver);
    target.removeEventListener('drop', onDrop);
  };
}

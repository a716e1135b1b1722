// The toolbar, file, separation and kick controls follow the session: every file control is locked
// while a load or a separation runs, splitting needs a full song, the demo phrase cannot be saved,
// and the reduce-kick button is offered for a bass track heard alone that has kick hits.
import type { NoteFilterSettings } from '../../model/note-selection';
import type { SessionState } from './session-state';
import { pickText } from '../../text/text';
import type { Studio } from '../studio';
import { byId } from '../views/by-id';

/** The note-filter controls' update (their owner shows, hides and fills them). */
export type ShowNoteFilters = (visible: boolean, disabled: boolean, settings?: NoteFilterSettings, suggested?: number) => void;

export interface ActionControls {
  showNoteFilters: ShowNoteFilters;
  setSeparationBusy(busy: boolean): void;
}

/** The reduce-kick controls act only on an analysed bass track heard alone, so they are offered only then. */
export function kickControlsOffered(session: Pick<SessionState, 'stem' | 'mix' | 'backing'>): boolean {
  return session.stem !== undefined && !session.mix && !session.backing;
}

export function createRefreshActions(
  doc: Document,
  studio: Pick<Studio, 'session'>,
  controls: ActionControls,
): Pick<Studio, 'refreshActions'> {
  const { session } = studio;
  const separateBass = byId<HTMLButtonElement>(doc, 'separate-bass');
  const fallback = byId<HTMLButtonElement>(doc, 'separation-fallback');
  const settings = byId(doc, 'open-separation-settings');
  const cancel = byId(doc, 'cancel-separation');
  const save = byId<HTMLButtonElement>(doc, 'save-project');
  const kickControls = byId(doc, 'kick-controls');
  const kickToggle = byId(doc, 'kick-toggle');

  function refreshActions(): void {
    const separating = session.separation !== undefined;
    const locked = session.busy || separating;
    const { noteFilter } = session;
    const wavGuide = !session.demo && session.guide !== undefined && /\.wav$/i.test(session.guideName);
    controls.showNoteFilters(session.stem !== undefined || wavGuide, locked, noteFilter?.settings, noteFilter?.analysis.suggestedMaxMidi);
    for (const control of doc.querySelectorAll<HTMLButtonElement>('[data-file]')) control.disabled = locked;
    separateBass.disabled = locked || !session.mix;
    fallback.disabled = locked || !session.mix;
    settings.hidden = locked || !fallback.hidden;
    separateBass.hidden = separating;
    cancel.hidden = !separating;
    controls.setSeparationBusy(locked);
    separateBass.dataset.compact = pickText(['Oddziel ↓', 'Split ↓']);
    separateBass.dataset.narrow = pickText(['Bas ↓', 'Bass ↓']);
    separateBass.title = pickText(
      session.mix ? ['Oddziel bas z gotowego utworu', 'Separate bass from the full song'] : ['Najpierw wczytaj pełny utwór', 'Load a full song first'],
    );
    save.disabled = locked || session.demo || session.saving;
    save.title = pickText(['Zapisz projekt ćwiczeń do pliku .velkor', 'Save practice project to a .velkor file']);
    kickControls.hidden = !kickControlsOffered(session);
    kickToggle.hidden = session.bassKicks.length === 0;
  }

  return { refreshActions };
}

// The two sliders on the bass strip that re-filter an analysed bass line without analysing it
// again: a pitch ceiling ("Max register") and a simplification amount ("Simplify").
import { bassStrings, highestMidi, noteName } from '../../model/bass-model';
import { filteredNotes, lowestCeiling, sameNoteList, type NoteFilterSettings } from '../../model/note-selection';
import type { Studio } from '../studio';
import { bindText, setPlainAttribute, setPlainText, type TextPair } from '../../text/text';
import { byId } from '../views/by-id';
import { noteFilterChosen, notesReplaced } from '../session/session-transitions';

/** Where the highest playable note is chosen, the register has no limit. */
export function registerText(midi: number): TextPair {
  if (midi >= highestMidi) return ['Bez limitu', 'No limit'];
  const string = [...bassStrings].reverse().find((s) => s.open <= midi) ?? bassStrings[0]!;
  const fret = midi - string.open;
  const name = noteName(midi);
  return fret === 0
    ? [`${name} · pusta struna ${string.name}`, `${name} · open ${string.name} string`]
    : [`${name} · ${fret}. próg struny ${string.name}`, `${name} · fret ${fret} on ${string.name}`];
}

export function suggestionSuffix(suggested: number | undefined): TextPair {
  if (suggested === undefined) return ['', ''];
  const name = noteName(suggested);
  return [` · Sugestia ${name}`, ` · Suggested ${name}`];
}

export function simplifyText(value: number): TextPair {
  const d = Math.round(100 * value);
  if (d === 0) return ['Pełny detal', 'Full detail'];
  if (d === 100) return ['Tylko baza', 'Essentials'];
  return [`${d}%`, `${d}%`];
}

export interface NoteFilterControls {
  showNoteFilters(visible: boolean, disabled: boolean, settings?: NoteFilterSettings, suggested?: number): void;
  bindNoteFilters(onChange: (settings: NoteFilterSettings) => void): void;
  dispose(): void;
}

export interface FrameScheduler {
  requestFrame(callback: () => void): number;
  cancelFrame(handle: number): void;
}

export function createNoteFilterControls(doc: Document, frames: FrameScheduler): NoteFilterControls {
  const container = byId(doc, 'note-filters');
  const register = byId<HTMLInputElement>(doc, 'note-register');
  const simplify = byId<HTMLInputElement>(doc, 'note-simplify');
  const registerLabel = byId(doc, 'note-register-label');
  const simplifyLabel = byId(doc, 'note-simplify-label');
  register.min = String(lowestCeiling);
  register.max = String(highestMidi);
  let suggestion: number | undefined;
  let pending = 0;
  const detach: (() => void)[] = [];

  const showNoteFilters = (visible: boolean, disabled: boolean, settings?: NoteFilterSettings, suggested?: number) => {
    suggestion = suggested;
    container.hidden = !visible;
    register.disabled = disabled || !settings;
    simplify.disabled = disabled || !settings;
    if (settings) {
      register.value = String(settings.maxMidi);
      simplify.value = String(settings.simplify);
      // Emptied, not removed: a hint parked while hints are off must not come back over working sliders.
      setPlainAttribute(container, 'title', '');
    } else bindText(container, ['Dostępne po ponownej analizie WAV.', 'Available after analysing a WAV file.'], 'title');

    const m = Number(register.value);
    const full = registerText(m);
    const suffix = suggestionSuffix(suggestion);
    const registerTitle: TextPair = [full[0] + suffix[0], full[1] + suffix[1]];
    setPlainText(registerLabel, m >= highestMidi ? '∞' : noteName(m));
    for (const [element, attribute] of [
      [register, 'title'],
      [registerLabel, 'title'],
      [register, 'aria-valuetext'],
    ] as const) {
      bindText(element, registerTitle, attribute);
    }

    const value = Number(simplify.value);
    setPlainText(simplifyLabel, `${Math.round(100 * value)}%`);
    for (const [element, attribute] of [
      [simplify, 'title'],
      [simplifyLabel, 'title'],
      [simplify, 'aria-valuetext'],
    ] as const) {
      bindText(element, simplifyText(value), attribute);
    }
  };

  const bindNoteFilters = (onChange: (settings: NoteFilterSettings) => void) => {
    const current = (): NoteFilterSettings => ({ maxMidi: Number(register.value), simplify: Number(simplify.value) });
    // However fast the sliders move, the notes are selected again at most once per frame, with the
    // values the sliders hold when the frame comes.
    const onInput = () => {
      showNoteFilters(true, false, current(), suggestion);
      if (pending !== 0) return;
      pending = frames.requestFrame(() => {
        pending = 0;
        if (!register.disabled) onChange(current());
      });
    };
    for (const slider of [register, simplify]) {
      slider.addEventListener('input', onInput);
      detach.push(() => slider.removeEventListener('input', onInput));
    }
  };

  return {
    showNoteFilters,
    bindNoteFilters,
    dispose() {
      for (const off of detach.splice(0)) off();
      if (pending !== 0) frames.cancelFrame(pending);
      pending = 0;
    },
  };
}

/** The controller's answer to a filter change: the notes selected again, with the hand edits on top. */
export function applyNoteFilter(
  studio: Pick<Studio, 'session' | 'closeNoteEditor' | 'refreshNotes'>,
  settings: NoteFilterSettings,
): void {
  const { session } = studio;
  const filter = session.noteFilter;
  if (!filter) return;
  noteFilterChosen(session, settings);
  const notes = filteredNotes(filter, session.duration);
  if (sameNoteList(notes, session.notes)) return;
  studio.closeNoteEditor();
  notesReplaced(session, notes);
  studio.refreshNotes();
}


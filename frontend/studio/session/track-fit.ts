// Whether tracks loaded one after another belong together: a bass line must end within the song it
// is laid under, and a bass stem must last as long as the full song for the player to take the
// bass out of the song.
import type { Note } from '../../model/bass-model';
import { pickText, type TextPair } from '../../text/text';

/** A bass line may end this much after the song it is laid under (rounding of decoded lengths). */
export const notesFitSeconds = 0.002;
/** A full song and a bass stem line up (the player can take the bass out of the song) within this. */
export const stemMatchSeconds = 0.12;

export const notesPastSongText: TextPair = [
  'Nuty wychodzą poza koniec pełnego utworu. Sprawdź, czy pliki są z tego samego projektu.',
  'Notes extend past the end of the full song. Check that the files are from the same project.',
];

/** Throws, changing nothing, when the notes end past `duration`. */
export function checkNotesFit(notes: readonly Note[], duration: number): void {
  const end = notes.length > 0 ? notes[notes.length - 1]!.end : 0;
  if (end > duration + notesFitSeconds) throw new Error(pickText(notesPastSongText));
}

/** The session's full song and bass stem line up. */
export function stemMatchesMix({ mix, stem }: { mix?: { duration: number }; stem?: { duration: number } }): boolean {
  return mix !== undefined && stem !== undefined && Math.abs(mix.duration - stem.duration) <= stemMatchSeconds;
}

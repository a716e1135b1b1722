// What the song plays when a played note began: the practice log scores a note against it. Notes
// are not judged in their first and last 40 ms, where a played note may fairly sit on either side.
import type { ExpectationHook } from '../../input/practice-log';
import { noteIndexAt } from '../../model/bass-model';
import type { Studio } from '../studio';

const judgingGuardSeconds = 0.04;
/** The repeating practice span while the song stands and has no length. */
const standingSpanSeconds = 8;

export function createPracticeExpectation(studio: Pick<Studio, 'session' | 'player'>, sourceName: Element): ExpectationHook {
  return (ageSeconds) => {
    const source = sourceName.textContent ?? '';
    const { player, session } = studio;
    if (player.paused || player.ended || player.seeking) {
      return { live: true, span: session.duration || standingSpanSeconds, source };
    }
    const time = player.timeAt(ageSeconds);
    const note = session.notes[noteIndexAt(session.notes, time)];
    if (note && time >= note.start + judgingGuardSeconds && time <= note.end - judgingGuardSeconds) {
      return { time, midi: note.midi, source };
    }
    return { time, source };
  };
}

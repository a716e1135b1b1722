// The transcription worker's order of work. Every request is answered in the order it arrived, and
// runs here in steps: a bass job stops at its pitch search, and once this worker has searched its
// own share it goes on with the requests behind it (a separation's backing analysis) while the
// helpers search theirs, instead of waiting for them. The earliest request that can go on always
// goes first, and the results are those of one request after another. Without helpers every
// request runs to its end before the next one starts.
import type { FramePitches, PitchSteps } from './analyse-bass';
import { releaseJobAudio, transcribeSteps, type PitchSearch, type ReplyMessage } from './transcribe-job';
import type { TranscribeReply } from './transcribe-messages';

export type PostReply = (reply: TranscribeReply, transfer: Transferable[]) => void;

export interface TranscriptionQueue {
  /** Searches pitches with `search` from the next search on. */
  useSearch(search: PitchSearch): void;
  /** Starts `message` in turn and answers it once every earlier request has been answered. */
  take(message: unknown): void;
}

interface Task {
  message: unknown;
  steps: PitchSteps<ReplyMessage>;
  /** Ready to go on, waiting for its pitch search, or answered and waiting for its turn to be posted. */
  state: 'ready' | 'searching' | 'done';
  found?: { pitches: FramePitches } | { error: unknown };
  answer?: ReplyMessage;
}

function requestId(message: unknown): number {
  const id = (message as { id?: unknown } | null)?.id;
  return typeof id === 'number' ? id : 0;
}

/** Runs the next step in a task of its own, so that replies and new requests come in between steps. */
const nextTurn = (run: () => void) => setTimeout(run, 0);

export function createTranscriptionQueue(post: PostReply, initialSearch: PitchSearch): TranscriptionQueue {
  let search = initialSearch;
  const tasks: Task[] = [];
  let turnPending = false;

  function advance(task: Task): void {
    const found = task.found;
    task.found = undefined;
    const step = found === undefined ? task.steps.next() : 'error' in found ? task.steps.throw(found.error) : task.steps.next(found.pitches);
    if (step.done) {
      task.state = 'done';
      task.answer = step.value;
      return;
    }
    task.state = 'searching';
    // The search starts a turn later: requests that came in while this one was worked on are
    // taken by then, and the search knows whether this worker has more to go on with.
    nextTurn(() => {
      let searching: Promise<FramePitches>;
      try {
        searching = search(
          step.value,
          tasks.some((other) => other.state === 'ready'),
        );
      } catch (error) {
        searching = Promise.reject(error);
      }
      searching
        .then(
          (pitches) => (task.found = { pitches }),
          (error: unknown) => (task.found = { error }),
        )
        .finally(() => {
          task.state = 'ready';
          schedule();
        });
    });
  }

  function postAnswered(): void {
    while (tasks[0]?.state === 'done') {
      const { message, answer } = tasks.shift()!;
      try {
        post(answer!.reply, answer!.transfer);
        releaseJobAudio(message);
      } catch {
        // A reply that cannot be posted must still end the client's wait.
        post({ id: requestId(message) }, []);
      }
    }
  }

  function turn(): void {
    turnPending = false;
    const task = tasks.find((candidate) => candidate.state === 'ready');
    if (task === undefined) return;
    try {
      advance(task);
    } catch {
      task.state = 'done';
      task.answer = { reply: { id: requestId(task.message) }, transfer: [] };
    }
    postAnswered();
    schedule();
  }

  function schedule(): void {
    if (turnPending || !tasks.some((task) => task.state === 'ready')) return;
    turnPending = true;
    nextTurn(turn);
  }

  function take(message: unknown): void {
    tasks.push({ message, steps: transcribeSteps(message), state: 'ready' });
    schedule();
  }

  return {
    useSearch(next) {
      search = next;
    },
    take,
  };
}

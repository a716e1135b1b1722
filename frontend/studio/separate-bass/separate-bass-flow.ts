// The flow behind "Separate bass": the song is decoded at 44.1 kHz, split natively into a bass
// plane, a bass-free backing and a kick plane, written as three float WAV stems, transcribed and
// installed as the session's material with the bass muted so the user can play it.
import { heldFile, heldFileInSlices } from '../../project/held-bytes';
import type { Player } from '../../playback/player';
import type { DecodeAhead } from '../../analysis/transcription-client';
import type { SeparationEngine } from '../../separation/separation-engine';
import type { SeparationMode, SeparationProgress } from '../../separation/native-separation';
import { separateIntoStems, type StemServices } from '../../separation/separate-into-stems';
import type { SeparationSettings } from '../../separation/separation-settings';
import type { GuideTrack, SessionState, TrackAnalysis } from '../session/session-state';
import type { Studio } from '../studio';
import { checkNotesFit } from '../session/track-fit';
import type { SeparationPanel } from './separation-panel';
import type { TrackFiles } from '../files/track-files';
import { bindText, pickText, setPlainText, type TextPair } from '../../text/text';
import { filesLoadedInPanel, separationAccepted, separationEnded, separationStarted, separationTimerSet } from '../session/session-transitions';

export type SeparationStudio = Pick<
  Studio,
  | 'installBacking'
  | 'installGuide'
  | 'loadPlayer'
  | 'refreshStrips'
  | 'refreshActions'
> &
  TrackFiles & {
    readonly session: SessionState;
    readonly player: Pick<Player, 'paused' | 'currentTime' | 'holdReads'>;
  };

export interface SeparationElements {
  separateButton: HTMLButtonElement;
  /** The panel the run shows its stages on, with the status line under it. */
  panel: SeparationPanel;
  stage: HTMLElement;
  percent: HTMLElement;
  progress: HTMLProgressElement;
  filesPanel: HTMLDialogElement;
}

export interface SeparationServices {
  settings: Pick<SeparationSettings, 'effectiveSeparationMode' | 'separationModel'>;
  /** The song decoded at `rate` within the analysis limits (`decodeForAnalysis`). */
  decode(file: Blob, rate: number): Promise<AudioBuffer>;
  createEngine(model: string): SeparationEngine;
  /** The analyses' decode of a stem begun from its bytes before its file is made (the transcription's `decodeAhead`). */
  decodeAhead?(bytes: Uint8Array<ArrayBuffer>): DecodeAhead;
  /** Asks the user; the flow goes on only on true. */
  confirm(question: string): boolean | Promise<boolean>;
  setTimer(callback: () => void, ms: number): number;
  /** Resolves in a task after the page has drawn its next frame (`nextPaintedTurn`); a plain turn when absent. */
  afterPaint?(): Promise<void>;
}

/** A successful run before it is accepted. */
export interface SeparationOutcome {
  bass: File;
  guide: GuideTrack;
  accompaniment: TrackAnalysis;
  kick: TrackAnalysis;
}

export const replaceQuestion: TextPair = [
  'Wynik zastąpi obecne ścieżki Bas i Podkład bez basu oraz ewentualne poprawki nut. Kontynuować?',
  'The result will replace the current Bass track, bass-free backing and any note edits. Continue?',
];
export const preparingText: TextPair = ['Przygotowuję utwór…', 'Preparing song…'];
export const separatingText: TextPair = ['Oddzielam bas · DSP…', 'Separating bass · DSP…'];
export const detectingText: TextPair = ['Rozpoznaję nuty…', 'Detecting notes…'];
export const loadingStemsText: TextPair = ['Wczytuję podkład i stopę…', 'Loading backing and kick…'];
export const doneText: TextPair = ['Gotowe', 'Done'];
export const backingReadyText: TextPair = ['Podkład bez basu gotowy.', 'Bass-free backing ready.'];
export const cancelledText: TextPair = ['Separacja anulowana.', 'Separation cancelled.'];
export const separationFailedText: TextPair = ['Separacja nie powiodła się.', 'Separation failed.'];
export const stemLengthText: TextPair = [
  'Długość wydzielonych ścieżek nie pasuje do miksu.',
  'The separated tracks do not match the length of the mix.',
];

/** The "Done" stage stays this long before the panel gives way to the ready text. */
export const finishDelayMs = 1600;

// The backing may differ from the mix by what decoders pad or trim; the bass and the backing come
// from one separation, so they may differ only by rounding.
const mixToleranceSeconds = 0.12;
const stemToleranceSeconds = 0.002;

/** The session's mix changed while its stems were being made: they belong to another song. */
export class SeparationOvertaken extends Error {
  override readonly name = 'SeparationOvertaken';
}

export interface SeparateBassFlow {
  runSeparation(): Promise<void>;
  confirmSeparation(mode: SeparationMode): Promise<TrackAnalysis | undefined>;
  separateMix(mix: TrackAnalysis, controller: AbortController, mode: SeparationMode): Promise<SeparationOutcome>;
  acceptSeparation(
    bassFile: File,
    guide: GuideTrack,
    accompaniment: TrackAnalysis,
    kick: TrackAnalysis,
    mix: TrackAnalysis,
  ): Promise<void>;
  finishSeparation(): void;
  showSeparationProgress(percent: number, text: TextPair): void;
}

export function createSeparateBassFlow(
  studio: SeparationStudio,
  elements: SeparationElements,
  services: SeparationServices,
): SeparateBassFlow {
  const { session } = studio;

  function showSeparationProgress(percent: number, text: TextPair): void {
    // Reported after each of hundreds of chunks, mostly with the percent unchanged: an unchanged
    // bar is not touched, so the engine has nothing to lay out or paint again.
    if (elements.progress.value !== percent) elements.progress.value = percent;
    setPlainText(elements.percent, `${percent}%`);
    if (elements.stage.textContent !== pickText(text)) bindText(elements.stage, text);
  }

  function reportSeparationProgress({ percent }: SeparationProgress): void {
    showSeparationProgress(Math.round(percent * 0.96), separatingText);
  }

  const nextTurn = () => new Promise<void>((resolve) => services.setTimer(resolve, 0));
  // Installing a 5-minute song's stems redraws most of the studio: the notes and their fingering,
  // the strips and the backing's waveform, the views that follow the player. Each part gets a task
  // of its own, and the page draws what the one before changed before the next begins, so the bar
  // and Cancel keep answering between them.
  const nextPart = () => (services.afterPaint ? services.afterPaint() : nextTurn());

  // Settles once the running separation's end has been drawn.
  let runDrawn: Promise<void> | undefined;

  const onSeparated = () => showSeparationProgress(97, detectingText);
  const stemServices: StemServices = {
    decode: (file, rate) => services.decode(file, rate),
    createEngine: () => services.createEngine(services.settings.separationModel()),
    ...(services.decodeAhead ? { decodeAhead: (bytes) => services.decodeAhead!(bytes) } : {}),
    files: { heldFile, heldFileInSlices },
    // A turn of the page's own: started work gets to run.
    nextTurn,
  };

  async function confirmSeparation(_mode: SeparationMode): Promise<TrackAnalysis | undefined> {
    const mix = session.mix;
    if (!mix || elements.separateButton.disabled || session.busy || session.separation) return undefined;
    if (session.guide || session.backing) {
      if (!(await services.confirm(pickText(replaceQuestion)))) return undefined;
    }
    return mix;
  }

  async function separateMix(
    mix: TrackAnalysis,
    controller: AbortController,
    mode: SeparationMode,
  ): Promise<SeparationOutcome> {
    const { signal } = controller;
    const work = await separateIntoStems(mix.file, { mode, signal, onProgress: reportSeparationProgress, onSeparated }, stemServices, {
      transcribe: (bass, kick) => studio.loadBassFile(bass, mode, kick),
      analyse: (file) => studio.analyseTrackFile(file),
    });
    const guide = await work.guide;
    signal.throwIfAborted();
    showSeparationProgress(99, loadingStemsText);
    const [accompaniment, kick] = await Promise.all([work.accompaniment, work.kick]);
    signal.throwIfAborted();
    return { bass: work.bass, guide, accompaniment, kick };
  }

  async function acceptSeparation(
    bassFile: File,
    guide: GuideTrack,
    accompaniment: TrackAnalysis,
    kick: TrackAnalysis,
    mix: TrackAnalysis,
  ): Promise<void> {
    // Every check runs before the first change, so a refused outcome leaves the session as it was.
    if (session.mix !== mix) throw new SeparationOvertaken();
    if (
      Math.abs(accompaniment.duration - mix.duration) > mixToleranceSeconds ||
      Math.abs(accompaniment.duration - guide.duration) > stemToleranceSeconds
    ) {
      throw new Error(pickText(stemLengthText));
    }
    checkNotesFit(guide.notes, mix.duration);

    const resetView = session.notes.length === 0 && studio.player.paused && studio.player.currentTime === 0;
    studio.installBacking(accompaniment);
    // The views that follow the player are drawn by the player's load, two tasks later.
    studio.installGuide(bassFile, guide, resetView, { updateFrame: false });
    separationAccepted(session, kick, guide.analysis?.source);
    const run = session.separation;
    // A reset meanwhile has loaded the player with its own session.
    const stillRunning = () => {
      if (session.separation !== run) throw new SeparationOvertaken();
    };
    await nextPart();
    stillRunning();
    // The strips and the backing's waveform, drawn for the notes' new window before the player's
    // load: the timeline's redraw for that load then finds the waveform already drawn there.
    studio.refreshStrips();
    await nextPart();
    stillRunning();
    // The player's first reads of the new stems decode four clips: they wait until "Done" has been
    // drawn, so that the drawing of the install does not share its turns with them.
    if (runDrawn) studio.player.holdReads?.(runDrawn);
    studio.loadPlayer();
    if (elements.filesPanel.open) filesLoadedInPanel(session);
  }

  function finishSeparation(): void {
    showSeparationProgress(100, doneText);
    const handle = services.setTimer(() => {
      separationTimerSet(session, 0);
      elements.panel.hide();
      elements.panel.showStatus(backingReadyText);
    }, finishDelayMs);
    separationTimerSet(session, handle);
  }

  async function runSeparation(): Promise<void> {
    const mode = services.settings.effectiveSeparationMode();
    const mix = await confirmSeparation(mode);
    // The question may have been open a while: a load, another run or a new song may have begun.
    if (
      !mix ||
      session.separation ||
      session.busy ||
      session.mix !== mix ||
      services.settings.effectiveSeparationMode() !== mode
    ) {
      return;
    }

    const controller = new AbortController();
    const running = () => session.separation === controller;
    let drawn!: () => void;
    runDrawn = new Promise<void>((resolve) => {
      drawn = resolve;
    });
    separationStarted(session, controller);
    elements.panel.open();
    showSeparationProgress(0, preparingText);
    studio.refreshActions();

    try {
      const outcome = await separateMix(mix, controller, mode);
      if (!running()) return;
      await acceptSeparation(outcome.bass, outcome.guide, outcome.accompaniment, outcome.kick, mix);
      // "Done" shows once the page has drawn the player's load, in a task of its own; the strips'
      // refresh as the run ends then finds the backing's waveform drawn.
      await nextPart();
      if (!running()) return;
      finishSeparation();
    } catch (failure) {
      // A reset replaced the run: the new session owns every status.
      if (!running()) return;
      elements.panel.hide();
      if (failure instanceof SeparationOvertaken) {
        // Another song took the mix's place; its stems are simply not installed.
      } else if (controller.signal.aborted) elements.panel.showStatus(cancelledText);
      else if (failure instanceof Error) elements.panel.showStatus(failure.message, true);
      else elements.panel.showStatus(separationFailedText, true);
    } finally {
      if (running()) {
        separationEnded(session);
        studio.refreshStrips();
      }
      // What the run changed is drawn a turn later; whatever waited for that may go ahead then.
      await nextPart();
      drawn();
    }
  }

  return { runSeparation, confirmSeparation, separateMix, acceptSeparation, finishSeparation, showSeparationProgress };
}

// The flow behind a picked or dropped `.velkor` file: the container is read and checked, its tracks
// are analysed and measured, and only then does the project replace the session.
import type { SeparationPanel } from '../separate-bass/separation-panel';
import type { ClipReader } from '../../playback/clip-reader';
import type { Player } from '../../playback/player';
import type { LoadedProject } from '../../project/project-document';
import { ProjectReadError, readProject } from '../../project/read-project';
import type { LoopControls } from '../views/loop-controls';
import type { SessionState } from '../session/session-state';
import { showStatus } from '../../text/show-status';
import type { Studio } from '../studio';
import type { TrackFiles } from '../files/track-files';
import { pickText, setPlainAttribute, type TextPair } from '../../text/text';
import { loadEnded, loadStarted, projectApplied, projectNamed, type ProjectTracks } from '../session/session-transitions';

export type ProjectOpenStudio = Pick<
  Studio,
  | 'setBassKicks'
  | 'setSongBpm'
  | 'startSession'
  | 'applyBeatGrid'
  | 'loadPlayer'
  | 'seekTo'
  | 'refreshStrips'
> &
  Pick<TrackFiles, 'analyseTrackFile'> & {
    readonly session: SessionState;
    readonly player: Pick<Player, 'clip'>;
  };

export interface ProjectOpenElements {
  projectStatus: HTMLElement;
  separationPanel: Pick<SeparationPanel, 'showStatus'>;
  kickToggle: HTMLElement;
  kickStatus: HTMLElement;
}

export interface ProjectOpenServices {
  loop: Pick<LoopControls, 'commitLoop'>;
}

export type { ProjectTracks };

export const trackLengthText: TextPair = [
  'Długość ścieżek w projekcie nie pasuje do miksu.',
  'Track durations in the project do not match the mix.',
];
export const openFailedText: TextPair = ['Nie udało się wczytać projektu.', 'Could not load the project.'];
export const reducedKickText: TextPair = ['Odsłuch z wytłumioną stopą.', 'Playing with reduced kick drum.'];

export function openingText(name: string): TextPair {
  return [`Wczytuję · ${name}`, `Opening · ${name}`];
}

export function openedText(name: string): TextPair {
  return [`Wczytano · ${name}`, `Opened · ${name}`];
}

// Decoders pad or trim a few milliseconds; a tenth of a second more is another recording.
const trackToleranceSeconds = 0.12;
// Enough of the bass to make the decoder prove it can read the file.
const bassProbeSeconds = 0.05;

/** A failure the page raised with a message for the user, as opposed to a fault below it. */
class ProjectTrackLengthError extends Error {
  override readonly name = 'ProjectTrackLengthError';
}

function isPageError(failure: unknown): failure is Error {
  return (
    failure instanceof ProjectReadError ||
    failure instanceof ProjectTrackLengthError ||
    (failure instanceof Error && failure.name === 'Error')
  );
}

/**
 * The project's tracks analysed one after another (song, backing, bass clip, kick stem); undefined
 * as soon as `isCurrent` says a newer load took over. Throws when a track cannot be decoded or the
 * song, backing or kick stem is not as long as the project.
 */
export async function loadProjectTracks(
  studio: Pick<ProjectOpenStudio, 'analyseTrackFile' | 'player'>,
  project: LoadedProject,
  isCurrent: () => boolean,
): Promise<ProjectTracks | undefined> {
  const { files } = project;
  const tracks: ProjectTracks = {};
  if (files.mix) {
    tracks.mix = await studio.analyseTrackFile(files.mix);
    if (!isCurrent()) return undefined;
  }
  if (files.backing) {
    tracks.backing = await studio.analyseTrackFile(files.backing);
    if (!isCurrent()) return undefined;
  }
  let playClip: ClipReader | undefined;
  if (files.bass) {
    playClip = await studio.player.clip(files.bass);
    if (!isCurrent()) return undefined;
    tracks.guide = {
      notes: project.notes,
      duration: project.stemDuration ?? project.duration,
      clip: files.bass,
      ...(playClip ? { playClip } : {}),
      kicks: project.bassKicks,
      synthesized: false,
    };
  }
  if (files.kick) {
    tracks.kick = await studio.analyseTrackFile(files.kick);
    if (!isCurrent()) return undefined;
  }
  if (playClip) {
    await playClip.read(0, bassProbeSeconds);
    if (!isCurrent()) return undefined;
  }
  for (const track of [tracks.mix, tracks.backing, tracks.kick]) {
    if (track && Math.abs(track.duration - project.duration) > trackToleranceSeconds) {
      throw new ProjectTrackLengthError(pickText(trackLengthText));
    }
  }
  return tracks;
}

/** Replaces the session by the project; grid and loop come after `startSession`, which clears them. */
export function applyProject(
  studio: ProjectOpenStudio,
  elements: ProjectOpenElements,
  services: ProjectOpenServices,
  project: LoadedProject,
  tracks: ProjectTracks,
): void {
  const { session } = studio;
  projectApplied(session, project, tracks);

  studio.setBassKicks(project.bassKicks);
  elements.kickToggle.setAttribute('aria-pressed', String(project.bassKickReduced));
  if (project.bassKickReduced && session.bassKicks.length > 0) showStatus(elements.kickStatus, reducedKickText);

  const name = session.mix?.file.name ?? session.backing?.file.name ?? session.guideName;
  studio.setSongBpm(project.bpm ?? session.mix?.bpm ?? session.backing?.bpm);
  studio.startSession(name, project.notes, project.duration, false);
  studio.applyBeatGrid(project.grid);
  studio.loadPlayer();
  services.loop.commitLoop(project.loop ?? null);
  if (project.time > 0) studio.seekTo(project.time);
}

export async function openProject(
  studio: ProjectOpenStudio,
  elements: ProjectOpenElements,
  services: ProjectOpenServices,
  file: File,
): Promise<void> {
  const { session } = studio;
  const generation = loadStarted(session);
  const isCurrent = () => session.loadGeneration === generation;
  studio.refreshStrips();
  setPlainAttribute(elements.projectStatus, 'title', file.name);
  showStatus(elements.projectStatus, openingText(file.name));
  try {
    const project = await readProject(file);
    if (!isCurrent()) return;
    // The reader admits a kick stem alone, but the player has nothing to play it against.
    if (!project.files.mix && !project.files.backing && !project.files.bass) throw new ProjectReadError();
    const tracks = await loadProjectTracks(studio, project, isCurrent);
    if (!tracks) return;
    applyProject(studio, elements, services, project, tracks);
    elements.separationPanel.showStatus();
    projectNamed(session, file.name);
    setPlainAttribute(elements.projectStatus, 'title', file.name);
    showStatus(elements.projectStatus, openedText(file.name));
  } catch (failure) {
    if (!isCurrent()) return;
    showStatus(elements.projectStatus, isPageError(failure) ? failure.message : openFailedText, true);
  } finally {
    if (isCurrent()) {
      loadEnded(session);
      studio.refreshStrips();
    }
  }
}

// Reading a track file into what a session holds: a bass track (a WAV transcribed by the
// transcription worker, or a MIDI line rendered by the synth) or a full song, backing or kick stem
// analysed, each with the player's reader of it.
import type { TranscriptionClient } from '../../analysis/transcription-client';
import { undecodableAudioText } from '../../import/decode-for-analysis';
import type { MidiBassline } from '../../import/midi-bassline';
import type { AnalysisSource } from '../../model/analysis-records';
import type { Player } from '../../playback/player';
import type { BufferFactory } from '../../playback/stem-variants';
import { pickText } from '../../text/text';
import type { GuideTrack, TrackAnalysis } from '../session/session-state';
import { synthesizeGuide } from '../notes/synthesized-guide';

export interface TrackFileServices {
  transcription: Pick<TranscriptionClient, 'analyseBassTrack' | 'analyseTrack'>;
  importMidi(file: File): Promise<MidiBassline>;
  player: Pick<Player, 'clip'>;
  /** Buffers for the synthesized guide's reader; absent without Web Audio. */
  createBuffer?: BufferFactory;
}

export interface TrackFiles {
  loadBassFile(file: File, source?: AnalysisSource, kickFile?: File): Promise<GuideTrack>;
  analyseTrackFile(file: File): Promise<TrackAnalysis>;
}

export function isMidiName(name: string): boolean {
  return /\.midi?$/i.test(name);
}

export function createTrackFiles({ transcription, importMidi, player, createBuffer }: TrackFileServices): TrackFiles {
  /**
   * The player's reader of a file; a file the engine cannot open reads as undecodable. Opened only
   * once the analysis has taken the file: the reader hands compressed files to the engine's decoder
   * whole, and a file the analysis refuses by its header (three channels, too long) would cost a
   * full decode or end the page's process there.
   */
  async function playClipOf(file: Blob) {
    try {
      return await player.clip(file);
    } catch {
      throw new Error(pickText(undecodableAudioText));
    }
  }

  async function loadBassFile(file: File, source: AnalysisSource = 'stem', kickFile?: File): Promise<GuideTrack> {
    if (isMidiName(file.name)) {
      const line = await importMidi(file);
      const guide: GuideTrack = {
        notes: line.notes,
        duration: line.duration,
        kicks: [],
        synthesized: true,
        ...synthesizeGuide(line.notes, line.duration, createBuffer),
      };
      if (line.bpm !== undefined) guide.bpm = line.bpm;
      return guide;
    }
    const result = await transcription.analyseBassTrack(file, source, kickFile);
    const playClip = await playClipOf(file);
    const guide: GuideTrack = {
      notes: result.notes,
      duration: result.duration,
      clip: file,
      kicks: result.kicks,
      analysis: result.analysis,
      stem: { file, duration: result.duration },
      synthesized: false,
    };
    if (playClip) guide.playClip = playClip;
    if (result.bpm !== undefined) guide.bpm = result.bpm;
    return guide;
  }

  async function analyseTrackFile(file: File): Promise<TrackAnalysis> {
    const result = await transcription.analyseTrack(file);
    const playClip = await playClipOf(file);
    return playClip ? { ...result, playClip } : { ...result };
  }

  return { loadBassFile, analyseTrackFile };
}

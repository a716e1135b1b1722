// The short gain fades that hide every cut the player makes in the middle of a signal. The
// shape comes from the native host (a raised-cosine table); until it arrives, and for good if it
// never does, a straight line is used.
import type { Invoke } from '../bridge/invoke';

/** The longest fade of a playback voice, in seconds. */
export const fadeSeconds = 0.006;

/** Points of the native fade table, and the bytes of its reply. */
export const fadeTablePoints = 33;
export const fadeTableBytes = fadeTablePoints * 4;

/** The page's current fade-in curve (0 to 1); replaced once when the native table arrives. */
export let fadeInCurve: Float32Array = Float32Array.of(0, 1);
/** The page's current fade-out curve (1 to 0), always a separate array from `fadeInCurve`. */
export let fadeOutCurve: Float32Array = Float32Array.of(1, 0);

export type FadeDirection = 'in' | 'out';

/** The fade-out planned at the end of a voice's envelope. */
export interface FadeTail {
  gain: AudioParam;
  /** Context time the fade-out starts; it ends at the voice's end. */
  at: number;
}

/** What the player keeps about one scheduled buffer source. */
export interface VoiceRecord {
  /** Gain node (gain 1) right after the source; early retirement fades it. */
  cut: GainNode;
  /** Context time the voice starts. */
  from: number;
  /** Context time the voice ends. */
  to: number;
  tail?: FadeTail;
  /** Context time the voice's fade-in ends, when it has one. */
  fadeInEnd?: number;
  /**
   * Set when the engine reports the voice ended. Its gains then shape other voices, so nothing
   * is planned on them for this one any more.
   */
  ended?: boolean;
}

export interface Voice {
  source: AudioBufferSourceNode;
  record: VoiceRecord;
}

export interface VoiceEnvelope {
  envelope: GainNode;
  tail?: FadeTail;
}

/** Installs `curve` as the fade-in shape and its reverse as the fade-out shape. */
export function setFadeCurve(curve: Float32Array): void {
  fadeInCurve = curve;
  fadeOutCurve = curve.slice().reverse();
}

/**
 * The fade table from a `dsp_fade` reply, or nothing when the reply is not a usable fade: a wrong
 * length, a non-finite point, or a curve that does not rise from exactly 0 to exactly 1 would
 * make every later fade click or jump, so such a reply is refused and the straight line stays.
 */
export function parseFadeReply(reply: unknown): Float32Array | undefined {
  let view: DataView;
  if (reply instanceof ArrayBuffer) view = new DataView(reply);
  else if (ArrayBuffer.isView(reply)) view = new DataView(reply.buffer, reply.byteOffset, reply.byteLength);
  else return undefined;
  if (view.byteLength !== fadeTableBytes) return undefined;
  const curve = new Float32Array(fadeTablePoints);
  for (let i = 0; i < fadeTablePoints; i++) {
    const value = view.getFloat32(i * 4, true);
    if (!Number.isFinite(value) || (i > 0 && value < curve[i - 1]!)) return undefined;
    curve[i] = value;
  }
  if (curve[0] !== 0 || curve[fadeTablePoints - 1] !== 1) return undefined;
  return curve;
}

/**
 * Asks the host for its fade table once and installs it. Resolves true when installed; any
 * failure (the command failing, an unusable reply) leaves the linear curves and resolves false,
 * silently: playback works either way.
 */
export async function loadNativeFade(invoke: Invoke): Promise<boolean> {
  let reply: unknown;
  try {
    reply = await invoke('dsp_fade', {});
  } catch {
    return false;
  }
  const curve = parseFadeReply(reply);
  if (!curve) return false;
  setFadeCurve(curve);
  return true;
}

/** Spreads the current fade curve evenly over [startTime, startTime + duration] on `param`. */
export function applyFade(param: AudioParam, startTime: number, duration: number, direction: FadeDirection): void {
  param.setValueCurveAtTime(direction === 'in' ? fadeInCurve : fadeOutCurve, startTime, duration);
}

/** The fade length for a stretch of `seconds`: short enough that a fade-in and a fade-out never overlap. */
export function fadeLength(seconds: number): number {
  return Math.min(fadeSeconds, 0.49 * seconds);
}

/**
 * A gain node shaping one voice that plays from `startTime` for `duration` seconds, connected to
 * `destination`; nothing when the voice needs neither fade (it then goes straight to its channel).
 */
export function voiceEnvelope(
  context: Pick<BaseAudioContext, 'createGain'>,
  destination: AudioNode,
  startTime: number,
  duration: number,
  fadeIn: boolean,
  fadeOut: boolean,
): VoiceEnvelope | undefined {
  if (!fadeIn && !fadeOut) return undefined;
  const envelope = context.createGain();
  envelope.gain.value = fadeIn ? 0 : 1;
  const length = fadeLength(duration);
  if (fadeIn) applyFade(envelope.gain, startTime, length, 'in');
  let tail: FadeTail | undefined;
  if (fadeOut) {
    tail = { gain: envelope.gain, at: startTime + duration - length };
    applyFade(tail.gain, tail.at, length, 'out');
  }
  envelope.connect(destination);
  return tail ? { envelope, tail } : { envelope };
}

/**
 * Moves a playing voice to a new playback rate from `changeTime`: its remaining part lasts
 * oldRate / newRate times as long, and its planned fade-out moves so that it still ends exactly
 * at the voice's new end. The old fade-out is cancelled from its own start, never from the change
 * time: a cancel that lands inside a running fade-in is handled differently by each engine (some
 * throw, some revert the gain). The new fade-out never starts before the fade-in has ended.
 */
export function retimeVoice(voice: Voice, changeTime: number, oldRate: number, newRate: number): void {
  const { source, record } = voice;
  if (record.ended || record.to <= changeTime) return;
  record.to = changeTime + ((record.to - changeTime) * oldRate) / newRate;
  try {
    source.playbackRate.setValueAtTime(newRate, changeTime);
  } catch {
    // A source that has been stopped meanwhile has nothing left to retime.
  }
  const tail = record.tail;
  if (tail && tail.at >= changeTime) {
    try {
      tail.gain.cancelScheduledValues(tail.at);
      let length = fadeLength(record.to - changeTime);
      let at = record.to - length;
      if (record.fadeInEnd !== undefined && record.fadeInEnd > at) {
        at = record.fadeInEnd;
        length = record.to - at;
      }
      if (length > 0) {
        tail.at = at;
        applyFade(tail.gain, at, length, 'out');
      } else {
        delete record.tail;
      }
    } catch {
      // The envelope keeps its old plan; the voice still ends on time through its source.
    }
  }
}

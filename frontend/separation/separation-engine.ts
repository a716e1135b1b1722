// The separation engine the separate-bass flow calls: the native job host, with a check that the
// result lines up with the mix it came from.

import { pickText } from '../text/text';
import {
  runNativeSeparation,
  type NativeSeparationHost,
  type SeparationInput,
  type SeparationOptions,
  type SeparationResult,
} from './native-separation';

export interface SeparationEngine {
  separate(buffer: SeparationInput, options: SeparationOptions): Promise<SeparationResult>;
}

/** `model` names the AI model the settings hold; the native engine has no use for it. */
export function createSeparationEngine(_model: string, host: NativeSeparationHost): SeparationEngine {
  return {
    async separate(buffer, options) {
      return checkSeparationAligned(await runNativeSeparation(buffer, options, host), buffer);
    },
  };
}

/** The result unchanged, or an Error when its rate or any plane's length differs from the mix. */
export function checkSeparationAligned(result: SeparationResult, buffer: SeparationInput): SeparationResult {
  const planes = [result.bassMono, result.noBassLeft, result.noBassRight, result.kickMono];
  if (result.sampleRate !== buffer.sampleRate || planes.some((plane) => plane.length !== buffer.length)) {
    throw new Error(
      pickText(['Wynik separacji nie jest wyrównany z miksem.', 'Separation output is not aligned with the mix.']),
    );
  }
  return result;
}

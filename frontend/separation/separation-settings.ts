// The separation settings of the audio-files dialog: the engine select, its stored value and the
// AI block. Inside the desktop host the engine is always the native one, so the AI choice is
// shown disabled and its block stays hidden.

import type { SeparationMode } from './native-separation';

export const separationModeKey = 'vel-kor-separation-mode';
export const separationModelKey = 'vel-kor-separation-model';

export type SeparationModel = 'htdemucs' | 'htdemucs_ft';

export interface SeparationControls {
  mode: HTMLSelectElement;
  aiBlock: HTMLElement;
  model: HTMLSelectElement;
  manageModel: HTMLButtonElement;
}

/** The part of Web Storage the settings use; any of it may throw (storage disabled, full). */
export type SettingsStorage = Pick<Storage, 'getItem' | 'setItem'>;

export interface SeparationSettings {
  /** The engine a separation uses: "dsp" inside the desktop host, whatever the select shows. */
  effectiveSeparationMode(): SeparationMode;
  separationModel(): SeparationModel;
  setSeparationMode(mode: SeparationMode): void;
  /** Disables the three controls while a load or a separation runs. */
  setSeparationBusy(busy: boolean): void;
  dispose(): void;
}

/** The controls of `#files-panel`, or null when the markup lacks one of them. */
export function findSeparationControls(root: ParentNode): SeparationControls | null {
  const mode = root.querySelector<HTMLSelectElement>('#separation-mode');
  const aiBlock = root.querySelector<HTMLElement>('#separation-ai-setting');
  const model = root.querySelector<HTMLSelectElement>('#separation-model');
  const manageModel = root.querySelector<HTMLButtonElement>('#manage-ai-model');
  return mode && aiBlock && model && manageModel ? { mode, aiBlock, model, manageModel } : null;
}

/** Applies the stored settings once, at page start, and follows the engine select from then on. */
export function startSeparationSettings(
  controls: SeparationControls,
  storage: SettingsStorage | null,
  insideHost: boolean,
): SeparationSettings {
  const { mode, aiBlock, model, manageModel } = controls;

  try {
    if (!storage) throw new Error('no storage');
    const storedMode = storage.getItem(separationModeKey);
    const storedModel = storage.getItem(separationModelKey);
    mode.value = storedMode === 'ai' ? 'ai' : 'dsp';
    model.value = storedModel === 'htdemucs_ft' ? 'htdemucs_ft' : 'htdemucs';
  } catch {
    // Unreadable storage leaves the markup's defaults.
  }

  // The stored choice is left as it was: only the user's own change rewrites it.
  if (insideHost) {
    mode.value = 'dsp';
    const ai = mode.querySelector<HTMLOptionElement>('option[value="ai"]');
    if (ai) ai.disabled = true;
  }

  const effectiveSeparationMode = (): SeparationMode => (insideHost ? 'dsp' : mode.value === 'ai' ? 'ai' : 'dsp');
  const refreshAiBlock = () => {
    aiBlock.hidden = effectiveSeparationMode() !== 'ai';
  };
  const setSeparationMode = (next: SeparationMode) => {
    mode.value = next;
    refreshAiBlock();
    try {
      storage?.setItem(separationModeKey, next);
    } catch {
      // The select keeps the value; it is only not remembered.
    }
  };
  const onChange = () => setSeparationMode(effectiveSeparationMode());

  refreshAiBlock();
  mode.addEventListener('change', onChange);

  return {
    effectiveSeparationMode,
    separationModel: () => (model.value === 'htdemucs_ft' ? 'htdemucs_ft' : 'htdemucs'),
    setSeparationMode,
    setSeparationBusy(busy) {
      mode.disabled = busy;
      model.disabled = busy;
      manageModel.disabled = busy;
    },
    dispose() {
      mode.removeEventListener('change', onChange);
    },
  };
}

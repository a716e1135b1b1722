// @vitest-environment happy-dom
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { beforeEach, describe, expect, it } from 'vitest';
import {
  findSeparationControls,
  separationModeKey,
  separationModelKey,
  startSeparationSettings,
  type SeparationControls,
  type SettingsStorage,
} from './separation-settings';

// The settings block of the audio-files dialog as the page's markup has it.
const markup = `
  <dialog id="files-panel">
    <select id="separation-mode">
      <option value="dsp" data-en="Built-in DSP · offline">Wbudowany DSP · offline</option>
      <option value="ai" data-en="AI · local Demucs">AI · lokalny Demucs</option>
    </select>
    <div id="separation-ai-setting" hidden>
      <select id="separation-model">
        <option value="htdemucs">htdemucs</option>
        <option value="htdemucs_ft">htdemucs_ft</option>
      </select>
      <button id="manage-ai-model" type="button">Manage model…</button>
    </div>
  </dialog>`;

function memoryStorage(entries: Record<string, string> = {}): SettingsStorage & { entries: Record<string, string> } {
  return {
    entries,
    getItem: (key) => entries[key] ?? null,
    setItem: (key, value) => {
      entries[key] = value;
    },
  };
}

const brokenStorage: SettingsStorage = {
  getItem: () => {
    throw new Error('storage disabled');
  },
  setItem: () => {
    throw new Error('storage disabled');
  },
};

let controls: SeparationControls;

beforeEach(() => {
  document.body.innerHTML = markup;
  const found = findSeparationControls(document);
  if (!found) throw new Error('fixture lacks a control');
  controls = found;
});

describe('separation settings inside the desktop host', () => {
  it('shows the built-in engine with the AI choice disabled, keeping a stored "ai"', () => {
    const storage = memoryStorage({ [separationModeKey]: 'ai', [separationModelKey]: 'htdemucs_ft' });
    const settings = startSeparationSettings(controls, storage, true);
    expect(controls.mode.value).toBe('dsp');
    expect(controls.mode.querySelector<HTMLOptionElement>('option[value="ai"]')?.disabled).toBe(true);
    expect(controls.aiBlock.hidden).toBe(true);
    expect(settings.effectiveSeparationMode()).toBe('dsp');
    expect(settings.separationModel()).toBe('htdemucs_ft');
    expect(storage.entries[separationModeKey]).toBe('ai');
  });

  it('answers a change of the select by going back to and storing "dsp"', () => {
    const storage = memoryStorage({ [separationModeKey]: 'ai' });
    startSeparationSettings(controls, storage, true);
    controls.mode.value = 'ai';
    controls.mode.dispatchEvent(new Event('change'));
    expect(controls.mode.value).toBe('dsp');
    expect(controls.aiBlock.hidden).toBe(true);
    expect(storage.entries[separationModeKey]).toBe('dsp');
  });

  it('reads only the exact stored values and falls back to the markup when storage throws', () => {
    const cases: Array<[SettingsStorage, string]> = [
      [memoryStorage({ [separationModelKey]: 'HTDEMUCS_FT' }), 'htdemucs'],
      [memoryStorage({ [separationModelKey]: 'htdemucs_ft' }), 'htdemucs_ft'],
      [brokenStorage, 'htdemucs'],
    ];
    for (const [storage, model] of cases) {
      document.body.innerHTML = markup;
      const fresh = findSeparationControls(document)!;
      const settings = startSeparationSettings(fresh, storage, true);
      expect(settings.separationModel()).toBe(model);
      // A write that fails keeps the select's value.
      settings.setSeparationMode('dsp');
      expect(fresh.mode.value).toBe('dsp');
    }
  });

  it('disables the three controls while busy', () => {
    const settings = startSeparationSettings(controls, memoryStorage(), true);
    const disabled = () => [controls.mode.disabled, controls.model.disabled, controls.manageModel.disabled];
    settings.setSeparationBusy(true);
    expect(disabled()).toEqual([true, true, true]);
    settings.setSeparationBusy(false);
    expect(disabled()).toEqual([false, false, false]);
  });

  it('stops following the select once disposed', () => {
    const storage = memoryStorage();
    const settings = startSeparationSettings(controls, storage, true);
    settings.dispose();
    settings.dispose();
    controls.mode.dispatchEvent(new Event('change'));
    expect(storage.entries[separationModeKey]).toBeUndefined();
  });
});

describe('separation settings in the page markup', () => {
  it('finds every control inside the audio-files dialog with the engine choices in both languages', () => {
    const page = new DOMParser().parseFromString(
      readFileSync(join(import.meta.dirname, '..', 'index.html'), 'utf8'),
      'text/html',
    );
    const panel = page.querySelector('#files-panel');
    const found = panel && findSeparationControls(panel);
    expect(found).toBeTruthy();
    const options = [...found!.mode.options].map((o) => [o.value, o.textContent?.trim(), o.dataset.en]);
    expect(options).toEqual([
      ['dsp', 'Wbudowany DSP · offline', 'Built-in DSP · offline'],
      ['ai', 'AI · lokalny Demucs', 'AI · local Demucs'],
    ]);
    expect(found!.aiBlock.hidden).toBe(true);
    expect([...found!.model.options].map((o) => o.value)).toEqual(['htdemucs', 'htdemucs_ft']);
  });
});

describe('separation settings outside the host', () => {
  it('keeps a stored "ai" and shows its block', () => {
    const settings = startSeparationSettings(controls, memoryStorage({ [separationModeKey]: 'ai' }), false);
    expect(settings.effectiveSeparationMode()).toBe('ai');
    expect(controls.aiBlock.hidden).toBe(false);
  });
});

// @vitest-environment happy-dom
import { beforeEach, describe, expect, it } from 'vitest';
import {
  findLayoutControls,
  layoutKey,
  readLayout,
  restoreLayout,
  startLayoutSettings,
  writeLayout,
  type LayoutControls,
  type LayoutSettings,
  type LayoutStorage,
} from './layout-settings';
import { mountFromPage } from '../../testing/page-markup-fixture';

const defaults: LayoutSettings = ['stack', 'auto', 'normal', false, false, false, false, false, true, false];

let controls: LayoutControls;
let studio: HTMLElement;

beforeEach(() => {
  mountFromPage(document, 'studio', 'layout-panel');
  document.documentElement.removeAttribute('data-high-contrast');
  controls = findLayoutControls(document);
  studio = document.getElementById('studio')!;
});

class MemoryStorage implements LayoutStorage {
  values = new Map<string, string>();
  failWrites = false;
  getItem(key: string) {
    return this.values.get(key) ?? null;
  }
  setItem(key: string, value: string) {
    if (this.failWrites) throw new Error('QuotaExceededError');
    this.values.set(key, value);
  }
}

function fakeQuery(matches: boolean) {
  const listeners = new Set<() => void>();
  return {
    matches,
    addEventListener: (_: 'change', listener: () => void) => listeners.add(listener),
    removeEventListener: (_: 'change', listener: () => void) => listeners.delete(listener),
    flip(next: boolean) {
      this.matches = next;
      for (const listener of listeners) listener();
    },
  };
}

describe('restoreLayout', () => {
  it('starts from the markup defaults', () => {
    expect(readLayout(controls)).toEqual(defaults);
  });

  const cases: [name: string, stored: string | null, expected: LayoutSettings][] = [
    [
      'ten valid members',
      '["split","vertical","large",true,true,false,true,false,false,true]',
      ['split', 'vertical', 'large', true, true, false, true, false, false, true],
    ],
    ['one unknown direction word', '["diagonal"]', defaults],
    [
      'a shorter array keeps the rest',
      '["split","horizontal"]',
      ['split', 'horizontal', 'normal', false, false, false, false, false, true, false],
    ],
    [
      'booleans written as strings or numbers',
      '["stack","auto","small","true",1,null,"false",true,0,"yes"]',
      ['stack', 'auto', 'small', false, false, false, false, true, true, false],
    ],
    ['option values in another case or with blanks', '["Split","VERTICAL"," large"]', defaults],
    ['wrong types in the selects', '[["split"],{"neck":"vertical"},7,true]', [...defaults.slice(0, 3), true, ...defaults.slice(4)] as LayoutSettings],
    [
      'extra members are ignored',
      '["split","auto","normal",false,false,false,false,false,false,false,"extra"]',
      ['split', 'auto', 'normal', false, false, false, false, false, false, false],
    ],
    ['an object with index keys', '{"0":"split","3":true}', defaults],
    ['a bare string', '"split"', defaults],
    ['unparsable text', '["split",', defaults],
    ['JSON null', 'null', defaults],
    ['no stored value', null, defaults],
  ];
  it.each(cases)('%s', (_, stored, expected) => {
    restoreLayout(controls, stored);
    expect(readLayout(controls)).toEqual(expected);
  });
});

describe('writeLayout', () => {
  const write = (settings: Partial<Record<keyof LayoutControls, string | boolean>>, autoVertical = false) => {
    const merged = { ...Object.fromEntries(Object.keys(controls).map((key, i) => [key, defaults[i]])), ...settings };
    const order: (keyof LayoutControls)[] = Object.keys(controls) as (keyof LayoutControls)[];
    let tooltips: boolean | undefined;
    writeLayout(
      { studio, root: document.documentElement, setTooltips: (on) => (tooltips = on) },
      order.map((key) => merged[key]) as LayoutSettings,
      autoVertical,
    );
    return {
      neck: studio.dataset.neck,
      fret: studio.style.getPropertyValue('--fret-order'),
      string: studio.style.getPropertyValue('--string-order'),
      tooltips,
    };
  };

  const orientations: [string, Parameters<typeof write>[0], boolean, string, string, string][] = [
    ['horizontal, right-handed', { neck: 'horizontal' }, false, 'horizontal', '1', '1'],
    ['horizontal, left-handed', { neck: 'horizontal', leftHanded: true }, false, 'horizontal', '-1', '1'],
    ['horizontal, left-handed, strings reversed', { neck: 'horizontal', leftHanded: true, stringsFlipped: true }, false, 'horizontal', '-1', '-1'],
    ['horizontal, strings reversed', { neck: 'horizontal', stringsFlipped: true }, false, 'horizontal', '1', '-1'],
    ['vertical, right-handed', { neck: 'vertical' }, false, 'vertical', '1', '1'],
    ['vertical, left-handed', { neck: 'vertical', leftHanded: true }, false, 'vertical', '1', '-1'],
    ['vertical, left-handed, strings reversed', { neck: 'vertical', leftHanded: true, stringsFlipped: true }, false, 'vertical', '1', '1'],
    ['automatic, query not matching', { neck: 'auto', leftHanded: true }, false, 'horizontal', '-1', '1'],
    ['automatic, query matching', { neck: 'auto', leftHanded: true }, true, 'vertical', '1', '-1'],
    ['horizontal wins over a matching query', { neck: 'horizontal' }, true, 'horizontal', '1', '1'],
  ];
  it.each(orientations)('%s', (_, settings, autoVertical, neck, fret, string) => {
    expect(write(settings, autoVertical)).toMatchObject({ neck, fret, string });
    expect(studio.hasAttribute('data-left-handed')).toBe(settings.leftHanded === true);
    expect(studio.hasAttribute('data-strings-flipped')).toBe(settings.stringsFlipped === true);
  });

  it('sets the boolean attributes empty when on and removes them when off', () => {
    const on = {
      direction: 'split',
      notesSize: 'large',
      swap: true,
      playerBottom: true,
      highContrast: true,
      tooltips: false,
      loopHistory: true,
    };
    expect(write(on).tooltips).toBe(false);
    expect(studio.dataset.direction).toBe('split');
    expect(studio.dataset.notesSize).toBe('large');
    for (const name of ['data-swap', 'data-player-bottom', 'data-keep-loop-notes']) {
      expect(studio.getAttribute(name), name).toBe('');
    }
    expect(document.documentElement.getAttribute('data-high-contrast')).toBe('');
    expect(studio.hasAttribute('data-high-contrast')).toBe(false);

    expect(write({}).tooltips).toBe(true);
    for (const name of ['data-swap', 'data-player-bottom', 'data-keep-loop-notes', 'data-left-handed']) {
      expect(studio.hasAttribute(name), name).toBe(false);
    }
    expect(document.documentElement.hasAttribute('data-high-contrast')).toBe(false);
    expect(studio.dataset.direction).toBe('stack');
  });
});

describe('startLayoutSettings', () => {
  const start = (storage: LayoutStorage | null, query = fakeQuery(false)) => {
    const tooltips: boolean[] = [];
    const layout = startLayoutSettings({
      controls,
      target: { studio, root: document.documentElement, setTooltips: (on) => tooltips.push(on) },
      storage,
      neckQuery: query,
    });
    return { layout, tooltips, query };
  };
  const change = (element: HTMLInputElement | HTMLSelectElement, value: string | boolean) => {
    if (typeof value === 'boolean') (element as HTMLInputElement).checked = value;
    else element.value = value;
    element.dispatchEvent(new Event('change'));
  };

  it('applies the stored layout at start, each change at once, and stores the ten members', () => {
    const storage = new MemoryStorage();
    storage.values.set(layoutKey, '["split","vertical","large",true,true,false,true,false,false,true]');
    const { tooltips } = start(storage);
    expect(studio.dataset.direction).toBe('split');
    expect(studio.dataset.neck).toBe('vertical');
    expect(tooltips).toEqual([false]);

    change(controls.leftHanded, true);
    expect(studio.hasAttribute('data-left-handed')).toBe(true);
    expect(studio.style.getPropertyValue('--string-order')).toBe('-1');
    expect(JSON.parse(storage.values.get(layoutKey)!)).toEqual([
      'split', 'vertical', 'large', true, true, false, true, true, false, true,
    ]);

    change(controls.neck, 'horizontal');
    expect(studio.dataset.neck).toBe('horizontal');
    expect(studio.style.getPropertyValue('--fret-order')).toBe('-1');
    expect(JSON.parse(storage.values.get(layoutKey)!)[1]).toBe('horizontal');
  });

  it('leaves the language select out of the stored array', () => {
    const storage = new MemoryStorage();
    start(storage);
    change(document.getElementById('layout-language') as HTMLSelectElement, 'pl');
    expect(storage.values.has(layoutKey)).toBe(false);
    change(controls.tooltips, false);
    expect(JSON.parse(storage.values.get(layoutKey)!)).toHaveLength(10);
  });

  it('follows the automatic query without any control changing', () => {
    const { query } = start(new MemoryStorage());
    expect(studio.dataset.neck).toBe('horizontal');
    query.flip(true);
    expect(studio.dataset.neck).toBe('vertical');
    change(controls.neck, 'horizontal');
    query.flip(false);
    query.flip(true);
    expect(studio.dataset.neck).toBe('horizontal');
  });

  it('still applies when storage cannot be read or written', () => {
    const broken: LayoutStorage = {
      getItem: () => {
        throw new Error('SecurityError');
      },
      setItem: () => {
        throw new Error('SecurityError');
      },
    };
    start(broken);
    expect(readLayout(controls)).toEqual(defaults);
    change(controls.swap, true);
    expect(studio.hasAttribute('data-swap')).toBe(true);

    const full = new MemoryStorage();
    full.failWrites = true;
    start(full);
    change(controls.highContrast, true);
    expect(document.documentElement.hasAttribute('data-high-contrast')).toBe(true);
  });

  it('stops following the query and the controls once disposed', () => {
    const { layout, query } = start(new MemoryStorage());
    layout.dispose();
    query.flip(true);
    change(controls.swap, true);
    expect(studio.dataset.neck).toBe('horizontal');
    expect(studio.hasAttribute('data-swap')).toBe(false);
  });
});

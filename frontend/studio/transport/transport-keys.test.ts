// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { bindTransportKeys, type TransportKeyActions } from './transport-keys';

const markup = `
  <button id="play">Play</button><button id="tracks-stop">Stop</button>
  <input id="seek" type="range" /><input id="overview-seek" type="range" /><input id="master-tempo" type="range" />
  <input id="note-register" type="range" /><input id="start" type="number" /><input id="name" type="text" />
  <textarea id="notes"></textarea><a id="link" href="https://example.org">link</a><a id="anchor">anchor</a>
  <select id="pick"><option>1</option></select>
  <div id="board"></div>
  <dialog id="box"><p id="inside">inside</p></dialog>`;

describe('transport keys', () => {
  let calls: string[];
  let capturing: boolean;
  let unbind: () => void;
  let bubbled: number;
  const onBubble = () => bubbled++;

  beforeEach(() => {
    document.body.innerHTML = markup;
    calls = [];
    capturing = false;
    bubbled = 0;
    const actions: TransportKeyActions = {
      togglePlayback: () => calls.push('toggle'),
      stopTransport: () => calls.push('stop'),
      capturing: () => capturing,
      endGridCapture: () => calls.push('end-capture'),
      tapBeat: () => calls.push('tap'),
    };
    unbind = bindTransportKeys(window as unknown as Window, document, actions);
    document.addEventListener('keydown', onBubble);
  });
  afterEach(() => {
    unbind();
    document.removeEventListener('keydown', onBubble);
  });

  const press = (target: Element, init: KeyboardEventInit, type = 'keydown') => {
    const event = new KeyboardEvent(type, { bubbles: true, cancelable: true, ...init });
    target.dispatchEvent(event);
    return event;
  };
  const focus = (id: string) => {
    const element = document.getElementById(id)!;
    element.focus();
    return element;
  };

  it.each([
    ['the page', null, true],
    ['the seek slider', 'seek', true],
    ['the overview slider', 'overview-seek', true],
    ['the tempo slider', 'master-tempo', true],
    ['a button', 'tracks-stop', true],
    ['a select', 'pick', true],
    ['another slider', 'note-register', false],
    ['a number field', 'start', false],
    ['a text field', 'name', false],
    ['a text area', 'notes', false],
    ['a link', 'link', false],
  ] as const)('Space with the focus on %s toggles playback: %s', (_, id, toggles) => {
    (document.activeElement as HTMLElement | null)?.blur();
    const target = id ? focus(id) : document.body;
    const down = press(target, { code: 'Space', key: ' ' });
    const up = press(target, { code: 'Space', key: ' ' }, 'keyup');
    expect(calls).toEqual(toggles ? ['toggle'] : []);
    expect(down.defaultPrevented).toBe(toggles);
    expect(up.defaultPrevented).toBe(toggles);
    expect(bubbled).toBe(toggles ? 0 : 1);
  });

  it.each([
    ['Ctrl', { ctrlKey: true }],
    ['Alt', { altKey: true }],
    ['Meta', { metaKey: true }],
  ] as const)('leaves Space with %s alone', (_, modifier) => {
    const event = press(document.body, { code: 'Space', key: ' ', ...modifier });
    expect(calls).toEqual([]);
    expect(event.defaultPrevented).toBe(false);
  });

  it('swallows an auto-repeated Space, and a Space while Play is disabled, without toggling', () => {
    expect(press(document.body, { key: ' ', repeat: true }).defaultPrevented).toBe(true);
    (document.getElementById('play') as HTMLButtonElement).disabled = true;
    expect(press(document.body, { code: 'Space' }).defaultPrevented).toBe(true);
    expect(calls).toEqual([]);
  });

  it('taps with G and ends with Escape only while capturing and no dialog is open', () => {
    press(document.body, { key: 'g' });
    press(document.body, { key: 'Escape' });
    expect(calls).toEqual([]);
    capturing = true;
    expect(press(document.body, { key: 'g' }).defaultPrevented).toBe(true);
    press(document.body, { key: 'G' });
    press(document.body, { key: 'g', repeat: true });
    press(document.body, { key: 'g', ctrlKey: true });
    press(document.body, { key: 'g', altKey: true });
    expect(calls).toEqual(['tap', 'tap']);
    (document.getElementById('box') as HTMLDialogElement).setAttribute('open', '');
    press(document.body, { key: 'g' });
    press(document.body, { key: 'Escape' });
    expect(calls).toEqual(['tap', 'tap']);
    document.getElementById('box')!.removeAttribute('open');
    expect(press(document.body, { key: 'Escape' }).defaultPrevented).toBe(true);
    expect(calls).toEqual(['tap', 'tap', 'end-capture']);
  });

  it.each([
    ['the board', 'board', true],
    ['a slider', 'seek', true],
    ['a text field', 'name', false],
    ['a number field', 'start', false],
    ['a text area', 'notes', false],
    ['a link with an address', 'link', false],
    ['an anchor without one', 'anchor', true],
    ['an open dialog', 'inside', false],
  ] as const)('the right mouse button on %s stops: %s', (_, id, stops) => {
    document.getElementById('box')!.setAttribute('open', '');
    const event = new MouseEvent('contextmenu', { bubbles: true, cancelable: true, button: 2 });
    document.getElementById(id)!.dispatchEvent(event);
    expect(calls).toEqual(stops ? ['stop'] : []);
    expect(event.defaultPrevented).toBe(stops);
  });

  it('suppresses the menu but does not stop while Stop is disabled', () => {
    (document.getElementById('tracks-stop') as HTMLButtonElement).disabled = true;
    const event = new MouseEvent('contextmenu', { bubbles: true, cancelable: true });
    document.getElementById('board')!.dispatchEvent(event);
    expect(event.defaultPrevented).toBe(true);
    expect(calls).toEqual([]);
  });
});

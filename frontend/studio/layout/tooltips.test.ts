// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { setLanguage, startLanguage } from '../../text/text';
import { createTooltips, stripTitle, type Tooltips } from './tooltips';

// The watcher's records arrive after the current task's microtasks.
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
const $ = (id: string) => document.getElementById(id)!;

let tooltips: Tooltips;

beforeEach(() => {
  document.body.innerHTML = `
    <button id="play" title="Play track">▶</button>
    <button id="loop" title="Toggle loop">↻</button>
    <div id="host"></div>
    <svg id="icon"><rect id="shape" title="kept"></rect></svg>`;
  document.documentElement.removeAttribute('data-no-tooltips');
  tooltips = createTooltips(document);
});

afterEach(() => tooltips.dispose());

describe('stripTitle', () => {
  it('parks a title, drops an empty one, and leaves non-HTML elements alone', () => {
    stripTitle($('play'));
    expect($('play').hasAttribute('title')).toBe(false);
    expect($('play').getAttribute('data-saved-title')).toBe('Play track');

    $('play').setAttribute('title', '');
    stripTitle($('play'));
    expect($('play').hasAttribute('title')).toBe(false);
    expect($('play').hasAttribute('data-saved-title')).toBe(false);

    stripTitle($('shape'));
    expect($('shape').getAttribute('title')).toBe('kept');

    stripTitle($('host'));
    expect($('host').hasAttribute('data-saved-title')).toBe(false);
  });
});

describe('setTooltips', () => {
  it('moves every title away while off and brings them back when on', () => {
    tooltips.setTooltips(false);
    expect(document.documentElement.hasAttribute('data-no-tooltips')).toBe(true);
    expect(document.querySelectorAll('button[title]')).toHaveLength(0);
    expect($('loop').getAttribute('data-saved-title')).toBe('Toggle loop');

    tooltips.setTooltips(true);
    expect(document.documentElement.hasAttribute('data-no-tooltips')).toBe(false);
    expect($('play').getAttribute('title')).toBe('Play track');
    expect($('loop').getAttribute('title')).toBe('Toggle loop');
    expect(document.querySelectorAll('[data-saved-title]')).toHaveLength(0);
  });

  it('parks titles written while off, so the latest texts come back', async () => {
    tooltips.setTooltips(false);
    // A language switch rewrites the hints; a control clears its own.
    $('play').setAttribute('title', 'Odtwórz nagranie');
    $('loop').setAttribute('title', '');
    $('host').innerHTML = '<span id="added" title="Added later"><i id="inner" title="Inside"></i></span>';
    await settle();
    expect(document.querySelectorAll('[title]:not(rect)')).toHaveLength(0);

    tooltips.setTooltips(true);
    expect($('play').getAttribute('title')).toBe('Odtwórz nagranie');
    expect($('loop').hasAttribute('title')).toBe(false);
    expect($('added').getAttribute('title')).toBe('Added later');
    expect($('inner').getAttribute('title')).toBe('Inside');
  });

  it('stops watching once on', async () => {
    tooltips.setTooltips(false);
    tooltips.setTooltips(true);
    $('play').setAttribute('title', 'Changed');
    $('host').innerHTML = '<span id="added" title="Added"></span>';
    await settle();
    expect($('play').getAttribute('title')).toBe('Changed');
    expect($('added').getAttribute('title')).toBe('Added');
  });

  it('shows the hints in the language chosen while they were off', async () => {
    document.body.innerHTML = `<button id="reset" title="Przywróć frazę demo" data-en-title="Restore the demo phrase">VEL-KOR</button>`;
    startLanguage(document, null);
    tooltips.setTooltips(false);
    setLanguage('pl');
    await settle();
    expect($('reset').hasAttribute('title')).toBe(false);
    tooltips.setTooltips(true);
    expect($('reset').getAttribute('title')).toBe('Przywróć frazę demo');
  });
});

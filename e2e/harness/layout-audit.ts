// Reads the studio as the user sees it at the current window size and lists what is wrong with it:
// a control that another element covers at its own centre, a control or region outside its panel
// or the window, and text that is cut without an ellipsis.
import type { RunningApp } from './app';

export interface LayoutFault {
  kind: 'covered' | 'outside panel' | 'outside window' | 'cut text';
  what: string;
  /** What covers it, the panel it leaves, or the text that is cut. */
  detail: string;
}

// Runs in the page. Controls are what a user can press or change; regions are the parts of a
// panel that must stay apart (a lane, a strip, the overview, the song's name).
const audit = `
  const controlSelector = 'button, input:not([type="hidden"]), select, textarea, a[href], summary, [role="button"]';
  const regionSelector = '.strip, .lane, .overview, #source-name, .lane-label, .board-stage, .note-card';
  const slack = 1;
  const describe = (element) => {
    if (!element) return 'nothing';
    if (element.id) return '#' + element.id;
    const classes = [...element.classList].slice(0, 2).join('.');
    const text = (element.textContent || '').trim().slice(0, 20);
    const host = element.closest('[id]');
    return element.localName + (classes ? '.' + classes : '') + (text ? ' "' + text + '"' : '') + (host ? ' in #' + host.id : '');
  };
  const shown = (element) => {
    if (element.closest('[hidden], dialog:not([open])')) return false;
    const style = getComputedStyle(element);
    if (style.visibility !== 'visible' || style.display === 'none' || Number(style.opacity) === 0) return false;
    const box = element.getBoundingClientRect();
    return box.width >= 1 && box.height >= 1;
  };
  const inside = (inner, outer) =>
    inner.left >= outer.left - slack && inner.top >= outer.top - slack &&
    inner.right <= outer.right + slack && inner.bottom <= outer.bottom + slack;
  const openDialog = document.querySelector('dialog[open]');
  const scope = openDialog ?? document.body;
  const faults = [];
  const view = { left: 0, top: 0, right: innerWidth, bottom: innerHeight };
  const panelOf = (element) => element.closest('dialog, .panel, .toolbar');

  // The boxes that scroll the element (a panel, and the studio in a very low window) and have more
  // than they show.
  const scrollersOf = (element) => {
    const found = [];
    for (let box = element.parentElement; box && box !== document.body; box = box.parentElement) {
      const style = getComputedStyle(box);
      if (/auto|scroll/.test(style.overflowY + style.overflowX) && (box.scrollHeight > box.clientHeight || box.scrollWidth > box.clientWidth)) found.push(box);
    }
    return found;
  };

  const check = (element, hitTest) => {
    const box = element.getBoundingClientRect();
    for (const scroller of scrollersOf(element)) {
      // Scrolled out of sight is not shown; partly scrolled out is cut by design.
      const port = scroller.getBoundingClientRect();
      if (!inside(box, port)) return;
    }
    if (!inside(box, view)) {
      faults.push({ kind: 'outside window', what: describe(element), detail: [box.left, box.top, box.right, box.bottom].map(Math.round).join(',') });
      return;
    }
    const panel = panelOf(element);
    if (panel && !inside(box, panel.getBoundingClientRect())) {
      faults.push({ kind: 'outside panel', what: describe(element), detail: describe(panel) });
    }
    if (hitTest) {
      // A control is hit through its own label too: a click there reaches it.
      const reaches = (hit) => {
        const label = hit?.closest('label');
        return hit && (element.contains(hit) || (label && (label.control === element || label.contains(element))));
      };
      const hit = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
      // Note boxes are at least 5 px wide, so where a very short note meets the next one of a near
      // pitch, the next box may cover it: that is the density of the line, not the window's layout.
      const neighbour = element.matches('.timeline-note') && hit?.closest('.timeline-note');
      if (!reaches(hit) && !neighbour) faults.push({ kind: 'covered', what: describe(element), detail: describe(hit) });
    }
  };
  for (const element of scope.querySelectorAll(controlSelector)) {
    if (shown(element)) check(element, getComputedStyle(element).pointerEvents !== 'none');
  }
  if (!openDialog) {
    for (const element of document.querySelectorAll('#studio ' + regionSelector.split(', ').join(', #studio '))) {
      if (shown(element)) check(element, element.id === 'source-name' && element.textContent !== '');
    }
  }

  // Text cut by a box that hides its overflow, unless that box ends the line with an ellipsis.
  const walker = document.createTreeWalker(scope, NodeFilter.SHOW_TEXT);
  const range = document.createRange();
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const parent = node.parentElement;
    if (!node.textContent.trim() || !parent || !shown(parent) || parent.closest('option, script, style, canvas, [aria-hidden="true"]')) continue;
    range.selectNodeContents(node);
    const measured = range.getBoundingClientRect();
    if (measured.width < 1) continue;
    // The text's extent as drawn: a box that ends it in an ellipsis draws it no further than its edge.
    const text = { left: measured.left, right: measured.right, top: measured.top, bottom: measured.bottom };
    for (let box = parent; box && box !== document.body; box = box.parentElement) {
      const style = getComputedStyle(box);
      const scrolls = (s) => s === 'auto' || s === 'scroll';
      if (scrolls(style.overflowX) && scrolls(style.overflowY)) break;
      const clipsX = style.overflowX !== 'visible' && !scrolls(style.overflowX);
      const clipsY = style.overflowY !== 'visible' && !scrolls(style.overflowY);
      if (!clipsX && !clipsY) continue;
      const edge = box.getBoundingClientRect();
      const left = edge.left + box.clientLeft;
      const top = edge.top + box.clientTop;
      const cutX = clipsX && (text.left < left - slack || text.right > left + box.clientWidth + slack);
      const cutY = clipsY && (text.top < top - 2 || text.bottom > top + box.clientHeight + 2);
      const ellipsis = style.textOverflow === 'ellipsis' && (box === parent || getComputedStyle(parent).display === 'inline');
      if ((cutX && !ellipsis) || cutY) {
        faults.push({ kind: 'cut text', what: describe(parent), detail: JSON.stringify(node.textContent.trim().slice(0, 40)) + ' in ' + describe(box) });
        break;
      }
      if (cutX) {
        text.left = Math.max(text.left, left);
        text.right = Math.min(text.right, left + box.clientWidth);
      }
    }
  }

  // The parts of a panel stand apart: no lane, strip or the overview drawn over another.
  if (!openDialog) {
    const parts = [...document.querySelectorAll('#studio .strip, #studio .lane, #studio .overview')].filter(shown);
    for (let i = 0; i < parts.length; i++) {
      for (let j = i + 1; j < parts.length; j++) {
        const a = parts[i].getBoundingClientRect();
        const b = parts[j].getBoundingClientRect();
        const overlap = Math.min(a.right, b.right) - Math.max(a.left, b.left) > slack && Math.min(a.bottom, b.bottom) - Math.max(a.top, b.top) > slack;
        if (overlap) faults.push({ kind: 'covered', what: describe(parts[j]), detail: describe(parts[i]) });
      }
    }
    const name = document.getElementById('source-name');
    if (name.textContent && name.getBoundingClientRect().width < Math.min(48, name.scrollWidth)) {
      faults.push({ kind: 'cut text', what: '#source-name', detail: 'squeezed to ' + Math.round(name.getBoundingClientRect().width) + ' px' });
    }
  }
  return faults;`;

/** Every fault of the studio (or of the open dialog) at the window's present size. */
export function auditLayout(app: RunningApp): Promise<LayoutFault[]> {
  return app.run<LayoutFault[]>(audit);
}

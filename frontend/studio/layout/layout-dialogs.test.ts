// @vitest-environment happy-dom
import { beforeEach, expect, it } from 'vitest';
import { wireLayoutDialogs } from './layout-dialogs';
import { mountFromPage } from '../../testing/page-markup-fixture';

const $ = (id: string) => document.getElementById(id)!;
const dialog = (id: string) => $(id) as HTMLDialogElement;

beforeEach(() => {
  mountFromPage(document, 'open-layout', 'layout-panel', 'about-panel');
  wireLayoutDialogs(document);
});

it('opens the layout dialog, trades it for the about dialog and back with its controls unchanged', () => {
  $('open-layout').click();
  expect(dialog('layout-panel').open).toBe(true);
  const swap = $('layout-swap') as HTMLInputElement;
  swap.checked = true;

  $('open-about').click();
  expect(dialog('layout-panel').open).toBe(false);
  expect(dialog('about-panel').open).toBe(true);

  $('back-to-layout').click();
  expect(dialog('about-panel').open).toBe(false);
  expect(dialog('layout-panel').open).toBe(true);
  expect(swap.checked).toBe(true);
});

// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { isProductLink, wireNoticeLinks, type NoticeLinks } from './notice-links';
import { mountFromPage } from '../../testing/page-markup-fixture';

interface PendingFetch {
  url: string;
  signal: AbortSignal;
  answer(ok: boolean, text?: string): void;
  fail(): void;
}

let fetches: PendingFetch[];
let invoke: ReturnType<typeof vi.fn>;
let links: NoticeLinks;

const $ = (id: string) => document.getElementById(id)!;
const noticePanel = () => $('notice-panel') as HTMLDialogElement;
const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

function click(element: Element): MouseEvent {
  const event = new MouseEvent('click', { bubbles: true, cancelable: true });
  element.dispatchEvent(event);
  return event;
}

beforeEach(() => {
  mountFromPage(document, 'about-panel', 'notice-panel');
  fetches = [];
  invoke = vi.fn(() => Promise.resolve(null));
  links = wireNoticeLinks({
    doc: document,
    invoke: invoke as never,
    fetch: (url, { signal }) =>
      new Promise((resolve, reject) => {
        fetches.push({
          url,
          signal,
          answer: (ok, text = '') => resolve({ ok, text: () => Promise.resolve(text) }),
          fail: () => reject(new TypeError('Load failed')),
        });
      }),
  });
});

afterEach(() => links.dispose());

describe('isProductLink', () => {
  const cases: [string, boolean][] = [
    ['https://vel-kor.app', true],
    ['https://vel-kor.app/', true],
    ['https://vel-kor.app/help?x=1#top', true],
    ['HTTPS://VEL-KOR.APP/', true],
    ['mailto:kontakt@vel-kor.app', true],
    ['mailto:Support@vel-kor.app', true],
    ['https://vel-kor.app.evil.example/', false],
    ['https://vel-kor.app@evil.example/', false],
    ['https://vel-kor.app?x', false],
    ['http://vel-kor.app/', false],
    ['mailto:kontakt@vel-kor.app?subject=x', false],
    ['https://example.com/', false],
    ['', false],
  ];
  it.each(cases)('%s → %s', (address, expected) => {
    expect(isProductLink(address)).toBe(expected);
  });
});

describe('routeLinkClick', () => {
  it("sends the product's own links to the host in their resolved form", () => {
    const site = document.querySelector('a[href="https://vel-kor.app/"]')!;
    const event = click(site);
    expect(event.defaultPrevented).toBe(true);
    expect(invoke).toHaveBeenCalledWith('open_external', { url: 'https://vel-kor.app/' });

    const upper = document.createElement('a');
    upper.href = 'https://VEL-KOR.app/start';
    upper.innerHTML = '<span>inside</span>';
    document.body.append(upper);
    click(upper.firstElementChild!);
    expect(invoke).toHaveBeenLastCalledWith('open_external', { url: 'https://vel-kor.app/start' });
  });

  it('ignores a refused opening and leaves other links alone', async () => {
    invoke.mockImplementation(() => Promise.reject('Blocked external URL'));
    const mail = document.createElement('a');
    mail.href = 'mailto:Kontakt@vel-kor.app';
    const other = document.createElement('a');
    other.href = 'https://example.com/';
    document.body.append(mail, other);

    expect(click(mail).defaultPrevented).toBe(true);
    expect(invoke).toHaveBeenCalledWith('open_external', { url: 'mailto:Kontakt@vel-kor.app' });
    await flush();
    expect(noticePanel().open).toBe(false);

    expect(click(other).defaultPrevented).toBe(false);
    expect(invoke).toHaveBeenCalledTimes(1);
  });

  it('opens a notice in the dialog with its heading and text', async () => {
    const link = document.querySelector('a[href="./signalsmith-stretch-license.txt"]')!;
    expect(click(link).defaultPrevented).toBe(true);
    expect(noticePanel().open).toBe(true);
    expect($('notice-heading').textContent).toBe('Signalsmith Stretch - MIT License');
    expect($('notice-content').textContent).toBe('Loading…');
    expect(fetches.map((f) => f.url)).toEqual([new URL('./signalsmith-stretch-license.txt', location.href).href]);

    fetches[0].answer(true, 'MIT License\n\nCopyright (c) <b>Signalsmith</b>');
    await flush();
    expect($('notice-content').textContent).toBe('MIT License\n\nCopyright (c) <b>Signalsmith</b>');
    expect($('notice-content').children).toHaveLength(0);
    expect(invoke).not.toHaveBeenCalled();
  });

  it.each([
    ['an unsuccessful response', (f: PendingFetch) => f.answer(false, 'Not found')],
    ['a failed request', (f: PendingFetch) => f.fail()],
  ])('says so on %s', async (_, finish) => {
    const link = document.createElement('a');
    link.setAttribute('href', './DSP-Licenses.TXT');
    document.body.append(link);
    click(link);
    expect($('notice-heading').textContent).toBe('velkor-dsp Third-Party Notices');
    finish(fetches[0]);
    await flush();
    expect($('notice-content').textContent).toBe('Could not read license file.');
  });

  it('shows only the latest click: an earlier fetch that finishes later is dropped', async () => {
    click(document.querySelector('a[href="./signalsmith-stretch-license.txt"]')!);
    click(document.querySelector('a[href="./dsp-licenses.txt"]')!);
    expect(noticePanel().open).toBe(true);
    expect($('notice-heading').textContent).toBe('velkor-dsp Third-Party Notices');
    expect(fetches[0].signal.aborted).toBe(true);

    fetches[1].answer(true, 'VEL-KOR DSP | Third-party license notices');
    await flush();
    fetches[0].answer(true, 'MIT License');
    await flush();
    expect($('notice-content').textContent).toBe('VEL-KOR DSP | Third-party license notices');
  });
});

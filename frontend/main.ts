// The page's entry. Its top-level steps run once the document is parsed, in a fixed order:
// the bridge to the host, then the language (so every view builds its texts in it), then the
// views, workers and the studio controller, and last the layout, tooltips, about and notices wiring.
import './styles/base.css';
import { loadNativeFade } from './playback/playback-fade';
import { findSeparationControls, startSeparationSettings } from './separation/separation-settings';
import { connectToHost } from './bridge/invoke';
import { startPageServices } from './studio/page-services';
import { showRecoveryNotice } from './studio/recovery-notice';
import { startLanguage, type LanguageStorage } from './text/text';

// Reading window.localStorage itself throws where storage is disabled; the page then runs in
// English and a language switch lasts only for this page.
function pageStorage(): LanguageStorage | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

const bridge = connectToHost(window as unknown as Parameters<typeof connectToHost>[0]);
startLanguage(document, pageStorage());

// The player's fade curve comes from the host once; until it arrives (or if it never does) the
// linear curves serve.
void loadNativeFade(bridge.invoke);
// The audio context, the player and the workers start with the page; the studio controller takes them.
startPageServices(window, document.getElementById('audio') as HTMLMediaElement, () => performance.now());
const separationControls = findSeparationControls(document);
if (separationControls) startSeparationSettings(separationControls, pageStorage(), true);

// Last of the start, so that no view or controller start-up clears it.
showRecoveryNotice(window.location.search, document.getElementById('import-status'));

document.documentElement.dataset.ready = 'true';

// The page's entry: connects to the host and starts the studio.
import { connectToHost } from './studio/invoke';

connectToHost(window as unknown as Parameters<typeof connectToHost>[0]);
document.documentElement.dataset.ready = 'true';

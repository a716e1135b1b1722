// A worker for the worker clients' tests: records what is posted, answers when told, fires error
// events, and counts the listeners so a test can see that none is left behind.
import type { WorkerPort } from '../bridge/worker-request';

export class FakeWorker<Request, Reply> extends EventTarget implements WorkerPort<Request> {
  posted: { message: Request; transfer: Transferable[] }[] = [];
  /** Answers every request a microtask after it was posted. */
  answer?: (request: Request) => Reply;
  throwOnPost = false;
  listeners = 0;

  postMessage(message: Request, transfer: Transferable[]) {
    if (this.throwOnPost) throw new DOMException('cannot clone', 'DataCloneError');
    this.posted.push({ message, transfer });
    const answer = this.answer;
    if (answer) queueMicrotask(() => this.reply(answer(message)));
  }
  reply(data: Reply) {
    this.dispatchEvent(new MessageEvent('message', { data }));
  }
  fire(type: 'error' | 'messageerror') {
    this.dispatchEvent(new Event(type));
  }
  override addEventListener(type: string, listener: EventListener) {
    this.listeners++;
    super.addEventListener(type, listener);
  }
  override removeEventListener(type: string, listener: EventListener) {
    this.listeners--;
    super.removeEventListener(type, listener);
  }
}

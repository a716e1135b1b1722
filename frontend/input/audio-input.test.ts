// @vitest-environment happy-dom
import { beforeEach, describe, expect, it } from 'vitest';
import type { FakeGain } from '../testing/fake-audio-graph';
import { setLanguage } from '../text/text';
import { createAudioInput, inputEvent, inputKey, type AudioInput } from './audio-input';
import {
  domException,
  FakeCaptureContext,
  FakeMediaDevices,
  FakeStream,
  FakeTrack,
  ManualTimers,
} from '../testing/fake-capture';
import { createInputReadouts } from './input-readouts';
import type { TunerDisplay } from './audio-input';
import type { InputReport } from './input-probe';

const markup = `
  <button id="tuner-toggle"></button><button id="open-input"></button><div id="elsewhere"></div>
  <select id="input-device"><option value="">System default</option></select>
  <button id="input-toggle"></button>
  <p id="input-status"></p><p id="input-muted" hidden></p>
  <div id="input-readings" hidden><meter id="input-level"></meter><span id="input-db"></span>
  <span id="input-block"></span><span id="input-delivery"></span><span id="input-output"></span></div>
  <p id="take-message"></p>`;

const $ = (id: string) => document.getElementById(id)!;

let devices: FakeMediaDevices;
let timers: ManualTimers;
let contexts: FakeCaptureContext[];
let storage: Map<string, string>;
let recording: boolean;
let idle: string[];
let readings: unknown[][];
let monitorEvents: number;
let events: EventTarget;
let input: AudioInput;

function start(options: { media?: boolean } = {}) {
  input = createAudioInput({
    elements: {
      status: $('input-status'),
      muted: $('input-muted'),
      inputToggle: $('input-toggle'),
      tunerToggle: $('tuner-toggle'),
      takeMessage: $('take-message'),
      device: $('input-device') as HTMLSelectElement,
    },
    readouts: createInputReadouts({
      readings: $('input-readings'),
      level: $('input-level') as HTMLMeterElement,
      db: $('input-db'),
      block: $('input-block'),
      delivery: $('input-delivery'),
      output: $('input-output'),
    }),
    tuner: {
      showTunerIdle: (text) => idle.push(text[1]),
      showTunerReading: (...args) => readings.push(args),
    } as TunerDisplay,
    mediaDevices: options.media === false ? undefined : devices,
    createContext: () => {
      const context = new FakeCaptureContext(48000);
      contexts.push(context);
      return context as unknown as AudioContext;
    },
    storage: { getItem: (k) => storage.get(k) ?? null, setItem: (k, v) => void storage.set(k, v) },
    events,
    setRecording: (on) => (recording = on),
    isRecording: () => recording,
    setTimeout: timers.setTimeout,
    clearTimeout: timers.clearTimeout,
  });
  input.showRecordState();
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
const status = () => [$('input-status').textContent, $('input-status').hasAttribute('data-error')];
const recordLabel = () => $('input-toggle').textContent;

async function answer(index: number, track = new FakeTrack('TestBass')) {
  devices.requests[index]!.resolve(new FakeStream(track));
  await settle();
  return track;
}

beforeEach(() => {
  document.body.innerHTML = markup;
  setLanguage('en');
  devices = new FakeMediaDevices();
  timers = new ManualTimers();
  contexts = [];
  storage = new Map();
  recording = false;
  idle = [];
  readings = [];
  monitorEvents = 0;
  events = new EventTarget();
  events.addEventListener(inputEvent, () => monitorEvents++);
  start();
});

describe('audio input', () => {
  it('Record opens the input with the processing off and shows the source, its rate and the live state', async () => {
    const toggled = input.toggleRecording();
    expect(recordLabel()).toBe('Connecting input…');
    expect($('tuner-toggle').hasAttribute('data-connecting')).toBe(true);
    expect(status()).toEqual(['Waiting for input permission…', false]);
    await settle();
    expect(devices.requests[0]!.constraints.audio).toEqual({
      channelCount: { ideal: 4 },
      echoCancellation: false,
      noiseSuppression: false,
      autoGainControl: false,
    });
    await answer(0);
    await toggled;
    expect(status()).toEqual(['TestBass · 48 kHz', false]);
    expect(recordLabel()).toBe('Stop recording');
    expect($('tuner-toggle').getAttribute('aria-label')).toBe('Stop recording');
    expect($('take-message').textContent).toBe('Recording active - play now or along with the track');
    expect($('input-readings').hidden).toBe(false);
    expect($('input-output').textContent).toBe('25.0 ms');
    expect(input.hasMonitor()).toBe(true);
    expect(monitorEvents).toBe(1);
    setLanguage('pl');
    expect($('input-output').textContent).toBe('25,0 ms');
    expect(recordLabel()).toBe('Zatrzymaj nagrywanie');
  });

  it.each([
    { channels: 4, gain: 2, read: 4 },
    { channels: 1, gain: 1, read: 2 },
    { channels: 3, gain: 1.5, read: 3 },
  ])('a $channels-channel interface monitors at gain $gain through the trim, and the probe reads $read channels', async ({ channels, gain, read }) => {
    void input.openInput();
    await settle();
    await answer(0, new FakeTrack('', { channelCount: channels }));
    input.setMonitor(true, -6);
    const [trim, monitor] = contexts[0]!.gains as FakeGain[];
    expect(trim!.gain.planned).toEqual([{ kind: 'target', time: expect.any(Number), value: 10 ** (-6 / 20), constant: 0.008 }]);
    expect(monitor!.gain.planned[0]!.value).toBe(gain);
    expect(monitor!.channelCount).toBe(1);
    expect(monitor!.channelCountMode).toBe('explicit');
    expect(contexts[0]!.splitters[0]!.numberOfOutputs).toBe(read);
    expect(status()[0]).toBe('Default input · 48 kHz');
  });

  it.each([
    { error: domException('NotAllowedError'), text: 'The browser does not have permission to use audio input.' },
    { error: domException('NotReadableError'), text: 'Could not open audio input. Check your device and try again.' },
  ])('a refused open ($error.name) turns Record off and says why', async ({ error, text }) => {
    const toggled = input.toggleRecording();
    await settle();
    devices.requests[0]!.reject(error);
    await toggled;
    expect(recording).toBe(false);
    expect(recordLabel()).toBe('Record');
    expect(status()).toEqual([text, true]);
    expect(idle.at(-1)).toBe('Check Audio');
    expect(contexts[0]!.state).toBe('closed');
  });

  it('a quiet open on the first gesture that times out shows the click hint and re-arms', async () => {
    input.gesture($('elsewhere'));
    await settle();
    expect(status()[0]).toBe('');
    timers.fire(4000);
    expect(status()).toEqual(['Click anywhere or choose an interface to activate continuous listening.', false]);
    expect(contexts[0]!.state).toBe('closed');
    input.gesture($('tuner-toggle'));
    expect(contexts).toHaveLength(1);
    input.gesture($('elsewhere'));
    await settle();
    expect(devices.requests).toHaveLength(2);
  });

  it('a quiet open that fails quietly re-arms without a text', async () => {
    input.gesture($('elsewhere'));
    await settle();
    devices.requests[0]!.reject(domException('NotAllowedError'));
    await settle();
    expect(status()[0]).toBe('');
    expect(contexts[0]!.state).toBe('closed');
    input.gesture($('elsewhere'));
    await settle();
    expect(devices.requests).toHaveLength(2);
  });

  it('a quiet open that fails while Record is on reports the failure and turns Record off', async () => {
    input.gesture($('elsewhere'));
    await settle();
    await input.toggleRecording();
    expect(recordLabel()).toBe('Connecting input…');
    devices.requests[0]!.reject(domException('NotAllowedError'));
    await settle();
    expect(recording).toBe(false);
    expect(recordLabel()).toBe('Record');
    expect(status()).toEqual(['The browser does not have permission to use audio input.', true]);
  });

  it('a non-quiet open times out after 20 s with an error', async () => {
    void input.openInput();
    await settle();
    timers.fire(20_000);
    expect(status()).toEqual(['Audio input timed out. Check permissions and try again.', true]);
  });

  it('an open overtaken by a newer one leaves Record on for the newer one', async () => {
    const toggled = input.toggleRecording();
    await settle();
    const chosen = input.chooseDevice('b');
    await settle();
    const old = await answer(0);
    await toggled;
    expect(old.stopped).toBe(true);
    expect(recording).toBe(true);
    expect(FakeMediaDevices.deviceOf(devices.requests[1]!)).toBe('b');
    await answer(1);
    await chosen;
    expect(recordLabel()).toBe('Stop recording');
    expect(storage.get(inputKey)).toBe('b');
  });

  it('a new open drops one still under way, closing its context, and opens in a context of its own', async () => {
    void input.openInput(true);
    const second = input.openInput(false);
    await settle();
    const old = await answer(0);
    await answer(1);
    expect(await second).toBe(true);
    expect(old.stopped).toBe(true);
    expect(contexts.map((context) => context.state)).toEqual(['closed', 'running']);
    expect(contexts.map((context) => context.analysers.length)).toEqual([0, 2]);
  });

  // A context kept for the page's life kept the capture pipeline of every stream it was given.
  it('every open has a context of its own, and a close takes its graph apart, stops the probe and closes the context', async () => {
    for (let open = 0; open < 3; open++) {
      const opened = input.openInput();
      await settle();
      await answer(open);
      expect(await opened).toBe(true);
      const context = contexts[open]!;
      expect(context.state).toBe('running');
      const [source] = context.streamSources;
      const [trim, monitor] = context.gains;
      expect([...source!.outputs]).toEqual([trim]);
      expect([...trim!.outputs]).toEqual([monitor, context.splitters[0]]);
      input.closeInput();
      expect(context.state).toBe('closed');
      for (const node of [source!, trim!, monitor!, context.splitters[0]!]) expect(node.outputs.size).toBe(0);
      expect(timers.pending.size).toBe(0);
    }
    expect(contexts).toHaveLength(3);
    // What a closed input's analysers still hold reaches nobody.
    const seen = readings.length;
    contexts[2]!.clock = 100;
    contexts[2]!.analysers[0]!.signal = new Float32Array(4800).fill(0.5);
    timers.fireShorterThan(1000);
    expect(readings).toHaveLength(seen);
  });

  it.each(['OverconstrainedError', 'NotFoundError'])('a stored device that is gone (%s) is forgotten and the default tried once', async (name) => {
    storage.set(inputKey, 'gone');
    start();
    const opened = input.openInput();
    await settle();
    expect(FakeMediaDevices.deviceOf(devices.requests[0]!)).toBe('gone');
    devices.requests[0]!.reject(domException(name));
    await settle();
    expect(FakeMediaDevices.deviceOf(devices.requests[1]!)).toBe('');
    await answer(1);
    expect(await opened).toBe(true);
    expect(storage.get(inputKey)).toBe('');
  });

  it('shows the mute state, and closing hides it', async () => {
    void input.openInput();
    await settle();
    const track = await answer(0);
    track.muted = true;
    track.dispatchEvent(new Event('mute'));
    expect($('input-muted').hidden).toBe(false);
    expect(readings.at(-1)).toEqual([undefined, true]);
    track.dispatchEvent(new Event('ended'));
    expect($('input-muted').hidden).toBe(true);
    expect(status()).toEqual(['Input disconnected. Check the connection and try again.', true]);
    expect(monitorEvents).toBe(2);
    expect(input.hasMonitor()).toBe(false);
  });

  it.each([
    {
      name: 'a failed measurement',
      act: () => {
        contexts[0]!.analysers[0]!.broken = true;
        contexts[0]!.clock = 100;
        timers.fireShorterThan(1000);
      },
      text: 'Measurement interrupted. Start the input test again.',
      error: true,
    },
    { name: 'a suspended context', act: () => contexts[0]!.setState('suspended'), text: 'Input suspended. Start it again.', error: false },
    { name: 'closing', act: () => input.closeInput(), text: 'Input disabled.', error: false },
  ])('$name closes the input, stops recording and releases the stream', async ({ act, text, error }) => {
    const toggled = input.toggleRecording();
    await settle();
    const track = await answer(0);
    await toggled;
    act();
    expect(status()).toEqual([text, error]);
    expect(recording).toBe(false);
    expect(track.stopped).toBe(true);
    expect($('input-readings').hidden).toBe(true);
  });

  it('feeds every report to the readouts and the tuner as it reads it', async () => {
    void input.openInput();
    await settle();
    const context = contexts[0]!;
    context.clock = 5;
    await answer(0);
    timers.fireShorterThan(1000);
    expect(readings).toHaveLength(1); // the mute state
    context.analysers[1]!.signal = new Float32Array(4800).fill(0.1);
    context.clock = 5.2;
    timers.fireShorterThan(1000);
    expect($('input-db').textContent).toBe('-20 dBFS');
    expect($('input-block').textContent).toBe('2.7 ms');
    expect($('input-delivery').textContent).toBe('0.0 ms');
    const [report, muted, delay] = readings.at(-1)! as [InputReport, boolean, number];
    expect(report).toMatchObject({ endTime: 5.2, rate: 4000 });
    expect(report.samples).toHaveLength(400);
    expect(report.rms).toBeCloseTo(0.1, 6);
    expect([muted, delay]).toEqual([false, 0]);
    input.closeInput();
    const seen = readings.length;
    context.clock = 6;
    timers.fireShorterThan(1000);
    expect(readings).toHaveLength(seen);
  });

  it('lists the audio inputs, numbering unnamed ones, and selects the stored one', async () => {
    storage.set(inputKey, 'b');
    start();
    devices.devices = [
      { kind: 'audioinput', deviceId: 'default', label: 'Default' },
      { kind: 'audioinput', deviceId: 'a', label: '' },
      { kind: 'videoinput', deviceId: 'v', label: 'Camera' },
      { kind: 'audioinput', deviceId: 'b', label: 'Bass DI' },
    ];
    await input.listInputDevices();
    const select = $('input-device') as HTMLSelectElement;
    expect([...select.options].map((o) => [o.value, o.textContent])).toEqual([
      ['', 'System default'],
      ['a', 'Input 1'],
      ['b', 'Bass DI'],
    ]);
    expect(select.value).toBe('b');
    expect(select.title).toBe('Bass DI');
  });

  it.each([
    { name: 'is gone', listed: ['other'], status: ['Input disconnected. Check the connection and try again.', true], open: false },
    { name: 'is still listed', listed: ['other', 'bass'], status: ['TestBass · 48 kHz', false], open: true },
  ])('a device change while the device $name', async ({ listed, status: shown, open }) => {
    const toggled = input.toggleRecording();
    await settle();
    const track = await answer(0, new FakeTrack('TestBass', { channelCount: 1, deviceId: 'bass' }));
    await toggled;
    devices.devices = listed.map((deviceId) => ({ kind: 'audioinput', deviceId, label: deviceId }));
    await input.devicesChanged();
    expect(status()).toEqual(shown);
    expect(recording).toBe(open);
    expect(recordLabel()).toBe(open ? 'Stop recording' : 'Record');
    expect(track.stopped).toBe(!open);
    expect(input.hasMonitor()).toBe(open);
    expect([...($('input-device') as HTMLSelectElement).options].map((o) => o.value)).toEqual(['', ...listed]);
  });

  it('a device list that cannot be read, or that changes while an input opens, closes nothing', async () => {
    const toggled = input.toggleRecording();
    await settle();
    devices.devices = [];
    await input.devicesChanged();
    await answer(0, new FakeTrack('TestBass', { channelCount: 1, deviceId: 'bass' }));
    await toggled;
    devices.enumerateDevices = () => Promise.reject(new Error('no list'));
    await input.devicesChanged();
    expect(recordLabel()).toBe('Stop recording');
    expect(input.hasMonitor()).toBe(true);
  });

  it('without capture support Record reports it', async () => {
    start({ media: false });
    await input.toggleRecording();
    expect(status()).toEqual(['Audio input requires HTTPS or localhost and a compatible browser.', true]);
    expect(recording).toBe(false);
  });
});

// The page half of ./bench tempo-transition: experiments on the lab of stretch-lab.ts. Each builds
// its own small graph, records it and hands the samples back for the analysis in Node.

/**
 * One stretch setting at rate 1: a 0.2 s noise burst (the acoustic latency), then a 110 Hz sine
 * whose shift is scheduled to +12 semitones for an output time 0.4 s ahead, and later set back to 0
 * with no output time (applied as soon as the node reads the message).
 */
export const nodeAcoustics = `
  const lab = window.__lab;
  const [blockMs, intervalMs, split] = arguments[0];
  const { ctx, sr } = lab;
  const stretch = await lab.node(blockMs, intervalMs, split);
  await stretch.call('schedule', { active: true, semitones: 0 });
  const seconds = 2.8;
  const buffer = ctx.createBuffer(1, Math.round(seconds * sr), sr);
  const data = buffer.getChannelData(0);
  let seed = 12345;
  const noise = () => ((seed = (seed * 16807) % 2147483647) / 2147483647) * 2 - 1;
  for (let i = 0; i < 0.2 * sr; i++) data[i] = 0.3 * noise();
  for (let i = Math.round(0.6 * sr); i < data.length; i++) data[i] = 0.3 * Math.sin((2 * Math.PI * 110 * i) / sr);
  const source = ctx.createBufferSource();
  source.buffer = buffer;
  source.connect(stretch.node);
  const t0 = Math.ceil((ctx.currentTime + 0.15) * sr) / sr;
  source.start(t0);
  const recording = lab.record([source, stretch.node], Math.round(t0 * sr), Math.round((seconds + 0.3) * sr));
  await lab.until(t0 + 1.2);
  const scheduledFor = ctx.currentTime + 0.4;
  stretch.call('schedule', { active: true, semitones: 12, output: scheduledFor });
  await lab.until(t0 + 2.0);
  const sentAt = ctx.currentTime;
  stretch.call('schedule', { active: true, semitones: 0 });
  const result = await recording;
  source.disconnect();
  stretch.dispose();
  return { ...result, t0, latency: stretch.latency, scheduledFor, sentAt, outputLatency: Number.isFinite(ctx.outputLatency) ? ctx.outputLatency : 0, baseLatency: Number.isFinite(ctx.baseLatency) ? ctx.baseLatency : 0 };`;

/**
 * The transition design on a sustained bass tone: the player's node (96/24, split) and a short node
 * both shift the playback; at rest only the long node is heard. At a tempo change (made like the
 * player's: the sources' rate changes a tempo lead after now, each node's shift is scheduled for
 * that time plus its own latency) the output crossfades to the short node when the new tempo leaves
 * it and back to the long node after the long node's latency. Variant "shared": both nodes take the
 * same input. Variant "aligned": the short node is fed by a second copy of
 * the sources running the difference of the latencies behind, so that both nodes' outputs carry the
 * same track position at rest; at the change the main sources jump to where that copy will be when
 * the long node's output is heard again.
 */
export const transition = `
  const lab = window.__lab;
  const { variant, short, midi, lead, fromRate, toRate, fadeIn, fadeOut, shape } = arguments[0];
  const { ctx, sr } = lab;
  const long = await lab.node(96, 24, true);
  const quick = await lab.node(short[0], short[1], false);
  const { buffer, hz } = lab.tone(440 * 2 ** ((midi - 69) / 12), 4);
  const offsetDelay = long.latency - quick.latency;
  for (const s of [long, quick]) await s.call('schedule', { active: true, semitones: lab.semitones(fromRate) });
  const source = (rate) => {
    const node = ctx.createBufferSource();
    node.buffer = buffer;
    node.loop = true;
    node.playbackRate.value = rate;
    return node;
  };
  const main = source(fromRate);
  main.connect(long.node);
  const copy = variant === 'aligned' ? source(fromRate) : main;
  copy.connect(quick.node);
  const longGain = ctx.createGain();
  const shortGain = ctx.createGain();
  shortGain.gain.value = 0;
  long.node.connect(longGain);
  quick.node.connect(shortGain);
  const mix = ctx.createGain();
  longGain.connect(mix);
  shortGain.connect(mix);
  const t0 = Math.ceil((ctx.currentTime + 0.1) * sr) / sr;
  main.start(t0);
  if (copy !== main) copy.start(t0 + offsetDelay);
  const from = Math.round((t0 + 0.6) * sr);
  const recording = lab.record([long.node, quick.node, mix], from, Math.round(3.4 * sr));
  await lab.until(t0 + 1.6);
  const now = ctx.currentTime;
  const change = now + lead;
  let jumped = main;
  if (variant === 'aligned') {
    // The copy is at fromRate x (change - offsetDelay - t0) at the change; where it will be once the
    // long node's output is heard again is where the main sources must play from.
    const position = fromRate * (change - offsetDelay - t0) + offsetDelay * toRate;
    main.stop(change);
    jumped = source(toRate);
    jumped.connect(long.node);
    jumped.start(change, position % buffer.duration);
    copy.playbackRate.setValueAtTime(toRate, change);
  } else {
    main.playbackRate.setValueAtTime(toRate, change);
  }
  long.call('schedule', { active: true, semitones: lab.semitones(toRate), output: change + long.latency });
  quick.call('schedule', { active: true, semitones: lab.semitones(toRate), output: change + quick.latency });
  const switchIn = change + quick.latency;
  // The long node's output carries the jump for one block after its latency in the aligned variant.
  const switchBack = change + long.latency + (variant === 'aligned' ? 0.096 + 0.024 : 0);
  // Linear keeps the level of two outputs in phase, equal power that of two unrelated ones.
  const curve = (rising) => Float32Array.from({ length: 65 }, (_, i) => {
    const x = rising ? i / 64 : 1 - i / 64;
    return shape === 'power' ? Math.sin((x * Math.PI) / 2) : x;
  });
  longGain.gain.setValueCurveAtTime(curve(false), switchIn, fadeIn);
  shortGain.gain.setValueCurveAtTime(curve(true), switchIn, fadeIn);
  longGain.gain.setValueCurveAtTime(curve(true), switchBack, fadeOut);
  shortGain.gain.setValueCurveAtTime(curve(false), switchBack, fadeOut);
  const result = await recording;
  for (const s of [main, copy, jumped]) { try { s.stop(); } catch {} s.disconnect(); }
  long.dispose();
  quick.dispose();
  mix.disconnect();
  return {
    ...result, hz, t0, now, change, switchIn, switchBack,
    longLatency: long.latency, shortLatency: quick.latency,
    outputLatency: Number.isFinite(ctx.outputLatency) ? ctx.outputLatency : 0,
  };`;

/**
 * A sustained bass note played at \`rate\` and shifted back by the node of \`setting\` (none: the
 * tone straight, the measurement's own reference), recorded for a second after it settled.
 */
export const noteThrough = `
  const lab = window.__lab;
  const { setting, midi, rate } = arguments[0];
  const { ctx, sr } = lab;
  const { buffer, hz } = lab.tone(440 * 2 ** ((midi - 69) / 12), 4);
  const stretch = setting ? await lab.node(...setting) : null;
  if (stretch) await stretch.call('schedule', { active: true, semitones: lab.semitones(rate) });
  const source = ctx.createBufferSource();
  source.buffer = buffer;
  source.loop = true;
  source.playbackRate.value = rate;
  const out = stretch ? stretch.node : source;
  if (stretch) source.connect(stretch.node);
  const t0 = Math.ceil((ctx.currentTime + 0.05) * sr) / sr;
  source.start(t0);
  const result = await lab.record([out], Math.round((t0 + 0.6) * sr), sr);
  source.stop();
  source.disconnect();
  if (stretch) stretch.dispose();
  return { ...result, hz };`;

/** Starts a sustained E1 through the given stretch settings (none: straight to the output), the one at index `idle` inactive, for the CPU figure. */
export const cpuLoad = `
  const lab = window.__lab;
  const [settings, idle] = arguments;
  const { ctx } = lab;
  if (window.__labLoad) window.__labLoad.stop();
  const { buffer } = lab.tone(41.2, 4);
  const source = ctx.createBufferSource();
  source.buffer = buffer;
  source.loop = true;
  source.playbackRate.value = 0.8;
  const nodes = [];
  for (const [index, [blockMs, intervalMs, split]] of settings.entries()) {
    const s = await lab.node(blockMs, intervalMs, split);
    await s.call('schedule', { active: index !== idle, semitones: lab.semitones(0.8) });
    source.connect(s.node);
    nodes.push(s);
  }
  source.connect(lab.mute);
  source.start();
  window.__labLoad = { stop() { source.stop(); source.disconnect(); nodes.forEach((s) => s.dispose()); window.__labLoad = null; } };
  return nodes.map((s) => s.latency);`;

export const cpuStop = `if (window.__labLoad) window.__labLoad.stop();`;

/**
 * Whether a parameter change scheduled \`lead\` seconds after the main thread's now is applied on
 * time: a constant source steps to 1 at now + lead and back to 0 10 ms later, \`repeats\` times per
 * lead at irregular moments; the recording shows the frame each step really happened. Also samples
 * how the main thread sees the context's clock advance (its step, in frames).
 */
export const leadSafety = `
  const lab = window.__lab;
  const { leads, repeats } = arguments[0];
  const { ctx, sr } = lab;
  const steps = [];
  const clockSteps = [];
  let last = ctx.currentTime;
  const probeEnd = performance.now() + 300;
  while (performance.now() < probeEnd) {
    const t = ctx.currentTime;
    if (t !== last) { clockSteps.push(Math.round((t - last) * sr)); last = t; }
    await new Promise((resolve) => setTimeout(resolve, 0));
  }
  const spacing = 0.11;
  const total = leads.length * repeats * spacing + 0.5;
  const constant = ctx.createConstantSource();
  constant.offset.value = 0;
  const start = Math.ceil((ctx.currentTime + 0.1) * sr) / sr;
  constant.start(start);
  const recording = lab.record([constant], Math.round(start * sr), Math.round(total * sr));
  for (let r = 0; r < repeats; r++) {
    for (const lead of leads) {
      await lab.sleep(50 + Math.random() * 40);
      const now = ctx.currentTime;
      const at = now + lead;
      constant.offset.setValueAtTime(1, at);
      constant.offset.setValueAtTime(0, at + 0.01);
      steps.push({ lead, at: Math.round(at * sr) - Math.round(start * sr) });
    }
  }
  const result = await recording;
  constant.stop();
  constant.disconnect();
  return { ...result, steps, clockSteps };`;

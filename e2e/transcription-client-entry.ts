// What the transcription-client end-to-end tests load into the real page.
export { releaseAudioBuffer } from '../frontend/dsp/release-memory';
export { startTranscriptionPool } from '../frontend/analysis/pitch-pool';
export { createTranscriptionClient } from '../frontend/analysis/transcription-client';
export { analysisRate, bufferChannels, decodeForAnalysis, decoderKeepsBytes } from '../frontend/import/decode-for-analysis';
export { importMidiBassline } from '../frontend/import/midi-bassline';
export { setLanguage } from '../frontend/text/text';
